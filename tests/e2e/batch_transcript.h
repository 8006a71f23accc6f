// What batch mode writes on standard output around the photo runs, byte for byte.
#pragma once

#include <string>
#include <string_view>

#include "renamer/batch_texts.h"

inline std::string text(std::string_view bytes) { return std::string(bytes); }

// The banner and the prompt, up to where the photo runs begin.
inline const std::string kCommonPart =
    text(kTitleText) + "\r\n" + text(kContactText) + "\r\n\r\n" + text(kWarningHeadText) + "\r\n" + text(kWarningText) +
    "\r\n\r\n" + text(kEnterPromptText) + " ";
inline const std::string kDeclined = kCommonPart + "\r\n" + text(kDeclinedText) + "\r\n";
inline const std::string kFailed = kCommonPart + "\r\n" + text(kFailedText) + "\r\n";
// After the photo runs.
inline const std::string kDoneEnding = "\r\n" + text(kDoneText) + "\r\n";
