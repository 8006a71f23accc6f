// What batch mode writes on standard output around the photo runs, byte for byte.
#pragma once

#include <string>
#include <string_view>

// The texts of batch mode as a user's console receives them: GBK (code page
// 936) bytes, written out here from the Chinese texts themselves rather than
// taken from the program, so that one wrong byte in the program shows.
// 按拍摄时间对JPG照片文件重新命名的小程序
inline constexpr std::string_view kTitleText =
    "\xB0\xB4\xC5\xC4\xC9\xE3\xCA\xB1\xBC\xE4\xB6\xD4JPG\xD5\xD5\xC6\xAC\xCE\xC4\xBC\xFE\xD6\xD8\xD0\xC2\xC3\xFC\xC3\xFB"
    "\xB5\xC4\xD0\xA1\xB3\xCC\xD0\xF2";
inline constexpr std::string_view kContactText = "Docs and updates: shotname.example.org/";
// 警告：
inline constexpr std::string_view kWarningHeadText = "\xBE\xAF\xB8\xE6\xA3\xBA";
// 本程序所在目录及其子目录内含有exif数据的照片文件名将被修改！
inline constexpr std::string_view kWarningText =
    "\xB1\xBE\xB3\xCC\xD0\xF2\xCB\xF9\xD4\xDA\xC4\xBF\xC2\xBC\xBC\xB0\xC6\xE4\xD7\xD3\xC4\xBF\xC2\xBC\xC4\xDA\xBA\xAC\xD3\xD0"
    "exif\xCA\xFD\xBE\xDD\xB5\xC4\xD5\xD5\xC6\xAC\xCE\xC4\xBC\xFE\xC3\xFB\xBD\xAB\xB1\xBB\xD0\xDE\xB8\xC4\xA3\xA1";
// 按Enter键继续，按其它键退出程序 ...
inline constexpr std::string_view kEnterPromptText =
    "\xB0\xB4"
    "Enter\xBC\xFC\xBC\xCC\xD0\xF8\xA3\xAC\xB0\xB4\xC6\xE4\xCB\xFC\xBC\xFC\xCD\xCB\xB3\xF6\xB3\xCC\xD0\xF2 ...";
// 照片文件名修改完毕
inline constexpr std::string_view kDoneText =
    "\xD5\xD5\xC6\xAC\xCE\xC4\xBC\xFE\xC3\xFB\xD0\xDE\xB8\xC4\xCD\xEA\xB1\xCF";
// 程序出错，按任意键结束
inline constexpr std::string_view kFailedText =
    "\xB3\xCC\xD0\xF2\xB3\xF6\xB4\xED\xA3\xAC\xB0\xB4\xC8\xCE\xD2\xE2\xBC\xFC\xBD\xE1\xCA\xF8";
// 未作修改，程序结束
inline constexpr std::string_view kDeclinedText =
    "\xCE\xB4\xD7\xF7\xD0\xDE\xB8\xC4\xA3\xAC\xB3\xCC\xD0\xF2\xBD\xE1\xCA\xF8";

inline std::string text(std::string_view bytes) { return std::string(bytes); }

// The banner and the prompt, up to where the photo runs begin.
inline const std::string kCommonPart =
    text(kTitleText) + "\r\n" + text(kContactText) + "\r\n\r\n" + text(kWarningHeadText) + "\r\n" + text(kWarningText) +
    "\r\n\r\n" + text(kEnterPromptText) + " ";
inline const std::string kDeclined = kCommonPart + "\r\n" + text(kDeclinedText) + "\r\n";
inline const std::string kFailed = kCommonPart + "\r\n" + text(kFailedText) + "\r\n";
// After the photo runs.
inline const std::string kDoneEnding = "\r\n" + text(kDoneText) + "\r\n";
