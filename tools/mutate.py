#!/usr/bin/env python3
"""Mutation pass over src/: does the test suite catch each small fault?

Plants one realistic change at a time in a source file (a flipped comparison,
an off-by-one constant, a dropped statement, a swapped sign, the other
boolean, a wrong byte in a table), rebuilds the build the file belongs to,
runs that build's tests until the first failure, puts the file back, and
records whether the fault was caught.

Not part of the product, the build or CI; python3 and the project's own
build only.

    tools/mutate.py --check                  every original text is still found, once
    tools/mutate.py --list                   the mutants and the builds each runs on
    tools/mutate.py [--build linux|windows] [--only ID,...] [--file PART]
                    [--tree DIR] [--results FILE] [--ctest] [--jobs N]
    tools/mutate.py --summary FILE           the figures of a results file
    tools/mutate.py --baseline [--build B]   the unchanged tree passes this way of running

Each mutant is (file under src/, the exact original text, its replacement).
The original must occur exactly once in the file: when the source changes,
the run stops at once and names the mutant to mend. A file's build follows
its name: `_posix` files run on the Linux build, `_win32` files on the
Windows build (tests under Wine), portable files on Linux unless the mutant
names its builds. A mutant whose logic moved to another file names its
old id, so that ids stay those of earlier results. A mutant that cannot
change what a user sees carries the reason (`equivalent=`); a missed one
without a reason counts as still missed.

The tree is changed in place: run it on a copy of the worktree (--tree) when
you go on working, e.g.
    mkdir -p /tmp/mutation-tree && tar --exclude=./build --exclude=./.git -cf - . | tar -xf - -C /tmp/mutation-tree
    tools/mutate.py --tree /tmp/mutation-tree --results /tmp/mutation.jsonl
The copy is configured (cmake --preset) the first time. Results are appended,
one JSON object per line; a mutant already in the results file is skipped,
so a stopped run goes on where it was (--again runs them anew).
"""

import argparse
import dataclasses
import json
import os
import re
import signal
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


@dataclasses.dataclass
class Mutant:
    file: str  # under src/
    original: str
    replacement: str
    builds: tuple = ()  # empty: from the file name
    equivalent: str = ""  # why it cannot change what a user sees
    not_shown: str = ""  # a user could see it, but the tests' systems cannot show it (Wine), and why
    id: str = ""  # given only where the logic moved out of the file the id names

    def build_list(self):
        if self.builds:
            return self.builds
        if self.file.endswith("_posix.cpp"):
            return ("linux",)
        if self.file.endswith("_win32.cpp"):
            return ("windows",)
        return ("linux",)


L, W, B = ("linux",), ("windows",), ("linux", "windows")


def m(file, original, replacement, builds=(), equivalent="", not_shown="", id=""):
    return Mutant(file, original, replacement, builds, equivalent, not_shown, id)


MUTANTS = [
    # ---- renamer/ ---------------------------------------------------------
    m("renamer/batch_mode.cpp", "if (key.bytes[0] == kEnterKey)", "if (key.bytes[0] != kEnterKey)"),
    m("renamer/batch_mode.cpp", "constexpr char kEnterKey = 13;", "constexpr char kEnterKey = 10;", L),
    m("renamer/batch_mode.cpp", "      write_line(console, kFailedText);\n      key = take_key(services);", "      write_line(console, kFailedText);", B),
    m("renamer/batch_mode.cpp", "  if (!path_fits(own_path_buffer, own_path_length)) return false;\n", ""),
    m("renamer/batch_mode.cpp", "    write_line(console, kDeclinedText);\n  }\n  pause_seconds(kPauseSeconds);",
      "    write_line(console, kDeclinedText);\n  }"),
    m("renamer/batch_mode.cpp", '"%1 in (*.JPG) do \\""', '"%1 in (*.JPEG) do \\""', L),
    m("renamer/batch_mode.cpp", "constexpr std::string_view kBetweenWords = \"\\\" \\\"\";",
      "constexpr std::string_view kBetweenWords = \"\\\" \";", W),
    m("renamer/batch_texts.h", '"\\xCE\\xB4\\xD7\\xF7\\xD0\\xDE', '"\\xCE\\xB4\\xD7\\xF7\\xD0\\xDF', B),
    m("renamer/batch_texts.h", '"\\xB3\\xCC\\xD0\\xF2\\xB3\\xF6\\xB4\\xED', '"\\xB3\\xCC\\xD0\\xF2\\xB3\\xF6\\xB4\\xEE', B),
    m("renamer/batch_texts.h", "Enter\\xBC\\xFC\\xBC\\xCC", "Enter\\xBC\\xFC\\xBC\\xCD", L),
    m("renamer/batch_texts.h", '"\\xD5\\xD5\\xC6\\xAC\\xCE\\xC4\\xBC\\xFE\\xC3\\xFB\\xD0\\xDE',
      '"\\xD5\\xD5\\xC6\\xAC\\xCE\\xC4\\xBC\\xFE\\xC3\\xFB\\xD0\\xDD', W),
    m("renamer/entry.cpp", "return ansi_length(buffer.first(length)) <= kPathCapacity;", "return ansi_length(buffer.first(length)) < kPathCapacity;"),
    m("renamer/entry.cpp", "  if (!path_fits(state.photo_path, state.photo_path_length)) stop_with_message(kPhotoNotFoundText);\n", "", L),
    m("renamer/locator.cpp", "{4, 24, 7, 27, 13, 33, 16, 36}", "{4, 24, 7, 27, 13, 33, 16, 35}"),
    m("renamer/locator.cpp", "position <= kScanLimit; ++position", "position < kScanLimit; ++position"),
    m("renamer/locator.cpp", "if (scan_position > kScanLimit)", "if (scan_position >= kScanLimit)"),
    m("renamer/locator.cpp", "  pin_photo_file(services.photo_file, services.header_file, path);\n", "", B),
    m("renamer/naming.cpp", "static_cast<char>(65 + remainder)", "static_cast<char>(64 + remainder)"),
    m("renamer/naming.cpp", "attempt <= kRenameAttempts", "attempt < kRenameAttempts", L),
    m("renamer/naming.cpp", "  if (!call_ok) stop_with_message(kCanNotResetTimeText);\n", "  static_cast<void>(call_ok);\n"),
    m("renamer/program.h", "inline constexpr std::int32_t kPauseSeconds = 2;", "inline constexpr std::int32_t kPauseSeconds = 1;", W),
    m("renamer/fixed_text.h", "std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(n), bytes.end(), ' ');",
      "std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(n), bytes.end(), '\\0');",
      equivalent="every text is read only up to the length it was given, or is filled whole: the padding is never looked at"),
    m("renamer/start_up.cpp", "void Services::finish_line() { finish_console_line(console); }", "void Services::finish_line() {}"),
    # a photo run in a forked copy takes over the batch run's time zone instead of starting without a bias
    m("renamer/batch_mode.cpp", "    ProgramState state;\n    run_single_file_mode(fresh, state);",
      "    fresh.time_zone = batch_run_.time_zone;\n    ProgramState state;\n    run_single_file_mode(fresh, state);",
      equivalent="the batch process never fixes a bias before it forks, so each copy still starts without one", id="start_up-2"),
    # ---- services/process/ ------------------------------------------------
    m("services/process/process.cpp", "  write_error_text(kLineEnd);\n  if (end_of_run.ending) close_devices_and_exit();\n  end_process(1);",
      "  write_error_text(kLineEnd);\n  if (end_of_run.ending) close_devices_and_exit();\n  end_process(0);", L),
    m("services/process/process.cpp", "if (milliseconds != 0) sleep_milliseconds", "if (milliseconds == 0) sleep_milliseconds"),
    m("services/process/process.cpp", "    end_of_run.steps->close_files();\n    end_of_run.steps->finish_line();\n",
      "    end_of_run.steps->close_files();\n"),
    m("services/process/process.cpp", "if (text.size() + kLineEnd.size() <= line.size())", "if (text.size() + kLineEnd.size() < line.size())",
      equivalent="both branches write the same bytes; only the number of writes differs"),
    m("services/process/process_posix.cpp", "void prepare_process() { ::signal(SIGPIPE, SIG_IGN); }", "void prepare_process() {}"),
    m("services/process/process_posix.cpp", "      case ENOSPC:\n", ""),
    m("services/process/process_win32.cpp", "void sleep_milliseconds(std::uint32_t milliseconds) { ::Sleep(milliseconds); }",
      "void sleep_milliseconds(std::uint32_t milliseconds) { ::Sleep(milliseconds / 4); }"),
    m("services/process/process_win32.cpp", "::ExitProcess(static_cast<UINT>(status))", "::ExitProcess(static_cast<UINT>(status != 0))",
      equivalent="statuses other than 0 and 1 come only from start-up failures (no memory for the arguments) that no run can bring about"),
    m("services/process/process_win32.cpp", "    case ERROR_ACCESS_DENIED: outcome.error = WriteError::access_denied; break;\n", ""),
    m("services/process/environment.cpp", "entry[name.size()] != '='", "entry[name.size()] == '='"),
    m("services/process/environment.cpp", "for (bool exact_case : {true, false})", "for (bool exact_case : {true})"),
    m("services/process/environment_win32.cpp", "    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;\n", ""),
    m("services/process/environment_posix.cpp", "find_environment_value({const_cast<const char* const*>(::environ), count}, name)",
      "find_environment_value({const_cast<const char* const*>(::environ), count > 0 ? count - 1 : 0}, name)"),
    # the GBK lead-byte range, now also what the console output steps over and shows by
    m("services/process/lead_bytes.h", "return c >= 0x81 && c <= 0xFE; }", "return c >= 0x81 && c < 0xFE; }", id="lead_bytes-1"),
    m("services/process/lead_bytes_win32.cpp", "i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2",
      "i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 1"),
    m("services/process/lead_bytes_win32.cpp", "LeadByteTable system_lead_bytes() {\n  LeadByteTable lead{};",
      "LeadByteTable system_lead_bytes() {\n  LeadByteTable lead{};\n  return lead;"),
    # ---- services/files/ --------------------------------------------------
    m("services/files/time_pack.cpp", "if (tz->empty()) return kDefaultTimeZoneBias;", "if (tz->empty()) return 0;", B),
    m("services/files/time_pack.cpp", "if (!tz) return system_standard_bias();", "if (!tz) return kDefaultTimeZoneBias;", B),
    m("services/files/time_pack.cpp", "(y % 4 == 0 && m > 1)", "(y % 4 == 0 && m > 2)"),
    m("services/files/time_pack.cpp", "const std::int64_t result = *seconds + bias;", "const std::int64_t result = *seconds - bias;"),
    m("services/files/time_pack.cpp", "const bool west_negated = at(tz, position) == '-';", "const bool west_negated = at(tz, position) == '+';"),
    m("services/files/time_pack_posix.cpp", "  ::tzset();\n  return static_cast<std::int32_t>(::timezone);",
      "  ::tzset();\n  return static_cast<std::int32_t>(-::timezone);"),
    m("services/files/time_pack_posix.cpp", "  if (!names_time_zone(tz)) return parse_tz_bias(tz);\n", "  return parse_tz_bias(tz);\n"),
    m("services/files/time_pack_win32.cpp", "std::int32_t bias = zone.Bias * 60;", "std::int32_t bias = -zone.Bias * 60;"),
    m("services/files/time_pack_win32.cpp", "if (zone.StandardDate.wMonth != 0) bias += zone.StandardBias * 60;",
      "bias += zone.DaylightBias * 60;"),
    m("services/files/time_pack_win32.cpp", "== TIME_ZONE_ID_INVALID) return kDefaultTimeZoneBias;", "== TIME_ZONE_ID_INVALID) return 0;",
      equivalent="Wine cannot make GetTimeZoneInformation fail, and neither can a user on Windows"),
    m("services/files/int_field.cpp", "const std::int64_t radix = radix_given == 0 ? 16 : radix_given;",
      "const std::int64_t radix = radix_given == 0 ? 10 : radix_given;"),
    m("services/files/int_field.cpp", "if (c == '\\r' || c == '\\n' || c == ',') break;", "if (c == '\\r' || c == '\\n') break;"),
    m("services/files/header_file.cpp", '"CON", "USER", "PRN",', '"CON", "USER", "PRM",', W),
    m("services/files/header_file.cpp", "if (ansi_length(name) > system_name_limit()) return kHeaderNameTooLong;",
      "if (ansi_length(name) > system_name_limit() + 1) return kHeaderNameTooLong;", W),
    m("services/files/header_file.cpp", "      if (byte == '\\n') continue;\n", ""),
    m("services/files/header_file.cpp", "    if (!name.empty()) return std::string(name);", "    return std::string(name);"),
    m("services/files/header_file_posix.cpp", "  if (!S_ISREG(info.st_mode)) {", "  if (S_ISDIR(info.st_mode)) {"),
    m("services/files/header_file_posix.cpp", "O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY", "O_RDONLY | O_CLOEXEC | O_NOCTTY"),
    m("services/files/header_file_win32.cpp", "std::size_t system_name_limit() { return MAX_PATH - 1; }",
      "std::size_t system_name_limit() { return MAX_PATH; }"),
    m("services/files/header_file_win32.cpp", "bool system_has_device_names() { return true; }", "bool system_has_device_names() { return false; }"),
    m("services/files/header_file_win32.cpp", "GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING",
      "GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING"),
    # the trailing-blank trim of the photo's path and of a command, shared since
    m("services/trailing_blanks.h", "const std::size_t last = text.find_last_not_of(' ');", "const std::size_t last = text.size() - 1;", id="file_ops-1"),
    m("services/files/file_ops.cpp", "if (lead_bytes[byte] && i + 1 < path_buffer.size()) {", "if (lead_bytes[byte] && i + 2 < path_buffer.size()) {"),
    m("services/files/file_ops.cpp", "if (length == 0 && drive_prefix && has_drive) length = 2;", "if (drive_prefix && has_drive) length = 2;"),
    m("services/files/file_ops.cpp", "return std::int64_t{packed} - bias - local_offset_now;", "return std::int64_t{packed} + bias - local_offset_now;"),
    # the rename that never replaces (POSIX): the ways, the photo read, the lock
    m("services/files/rename_posix.cpp", "    case EINVAL:\n    case ENOSYS:", "    case ENOSYS:"),
    m("services/files/rename_posix.cpp", "(state.photo && photo->identity != *state.photo)", "(state.photo && photo->identity == *state.photo)"),
    m("services/files/rename_posix.cpp", "  state.photo = photo->identity;\n", ""),
    m("services/files/rename_posix.cpp", "    state.photo_left = true;\n", ""),
    m("services/files/rename_posix.cpp", "  if (own_name) return true;\n", ""),
    m("services/files/rename_posix.cpp", "steps.look_at_photo(old_name)", "steps.look(old_name)"),
    m("services/files/rename_posix.cpp", "if (!holder || !holder->known || holder->identity != photo.identity) return false;",
      "if (!holder || !holder->known) return false;"),
    m("services/files/rename_posix.cpp", "if (photo.links > 1 && !equal_ignoring_case(old_name, new_name)) steps.remove_name(old_name);",
      "if (photo.links > 1 && new_name != nullptr) steps.remove_name(old_name);"),
    m("services/files/rename_posix.cpp", "if (photo.links > 1 && !equal_ignoring_case(old_name, new_name)) steps.remove_name(old_name);",
      "if (!equal_ignoring_case(old_name, new_name)) steps.remove_name(old_name);",
      equivalent="one entry with one name that looks the same under two names happens only where case is ignored, which the other condition covers"),
    m("services/files/rename_posix.cpp", "        steps.remove_name(old_name);\n        return true;", "        return true;"),
    m("services/files/rename_posix.cpp", "      case StepResult::name_taken:\n      case StepResult::failed: return false;\n      case StepResult::not_supported: break;",
      "      case StepResult::failed: return false;\n      case StepResult::name_taken:\n      case StepResult::not_supported: break;"),
    m("services/files/rename_posix.cpp", "  if (steps.shows_identity(old_name)) {", "  if (true) {"),
    m("services/files/rename_posix.cpp", "return locked && steps.move_onto(old_name, new_name) == StepResult::done;",
      "return (locked || !locked) && steps.move_onto(old_name, new_name) == StepResult::done;"),
    m("services/files/rename_posix.cpp", "  if (const std::optional<NameSeen> holder = steps.look(new_name)) {", "  if (const std::optional<NameSeen> holder = std::nullopt) {"),
    m("services/files/rename_steps_posix.cpp", "AT_FDCWD, from, AT_FDCWD, to, kRenameNoReplace);", "AT_FDCWD, from, AT_FDCWD, to, 0u);"),
    m("services/files/rename_steps_posix.cpp", "if (errno != EBUSY || attempt == 50) return StepResult::failed;", "if (errno != EBUSY || attempt == 1) return StepResult::failed;"),
    m("services/files/rename_steps_posix.cpp", "static_cast<long>(status.f_type) != kFuseMagic;", "static_cast<long>(status.f_type) == kFuseMagic;"),
    m("services/files/rename_steps_posix.cpp", "return seen(::lstat(name, &status), status);", "return seen(::stat(name, &status), status);"),
    m("services/files/rename_steps_posix.cpp", "  photo.locked = take_lock(static_cast<int>(photo.rename_lock));",
      "  photo.locked = take_lock(-1) || photo.rename_lock >= 0;"),
    m("services/files/rename_steps_posix.cpp", "  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {", "  if (::fstat(fd, &status) != 0) {"),
    m("services/files/rename_steps_posix.cpp", "      ::fchmod(fd, 0644);  // whatever the umask: every user opens it\n", "",
      not_shown="a second user's run is needed to see a lock file the first user's umask left unreadable; the tests run as one user"),
    m("services/files/rename_steps_posix.cpp", "  close_photo_handle(std::exchange(photo.handle, kNoHeaderHandle));\n  SystemRenameSteps steps;",
      "  SystemRenameSteps steps;"),
    m("services/files/file_ops.cpp", "  if (photo.handle != kNoHeaderHandle && path == photo.name) return set_pinned_file_time(zone, photo, packed);\n", ""),
    m("services/files/file_ops_posix.cpp", "(status.st_uid != me || me == 0 || (status.st_mode & S_IWUSR) != 0)", "(status.st_uid != me || (status.st_mode & S_IWUSR) != 0)",
      not_shown="only an administrator's run on a file it owns with group or others' write permission alone shows it; the tests cannot make such a file without a second user"),
    m("services/files/file_ops_posix.cpp", "return static_cast<time_t>(stamped_instant(packed, time_zone_bias(zone), local.tm_gmtoff));",
      "return static_cast<time_t>(stamped_instant(packed, time_zone_bias(zone), 0));"),
    m("services/files/file_ops_posix.cpp", "return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;",
      "return (status.st_mode & (S_IWUSR | S_IRUSR)) != 0;"),
    m("services/files/file_ops_posix.cpp", "  if (packed == -1) return fits_packed_time(now)", "  if (packed == 0) return fits_packed_time(now)"),
    m("services/files/file_ops_win32.cpp", "const WallClock wall = wall_clock_of(std::int64_t{packed} - time_zone_bias(zone));",
      "const WallClock wall = wall_clock_of(std::int64_t{packed} + time_zone_bias(zone));"),
    m("services/files/file_ops_win32.cpp", "  fields.wSecond = static_cast<WORD>(wall.second);\n", ""),
    m("services/files/file_ops_win32.cpp", "return ::MoveFileA(old_name, new_name) != FALSE;",
      "return ::MoveFileExA(old_name, new_name, MOVEFILE_REPLACE_EXISTING) != FALSE;"),
    m("services/files/file_ops_win32.cpp", "FolderRule system_folder_rule() { return {\"\\\\/\", true}; }",
      "FolderRule system_folder_rule() { return {\"\\\\\", true}; }"),
    m("services/files/file_ops_win32.cpp", "    ::GetLocalTime(&fields);\n    fields.wMilliseconds = 0;",
      "    ::GetSystemTime(&fields);\n    fields.wMilliseconds = 0;"),
    # ---- services/console/ ------------------------------------------------
    m("services/console/console_output.cpp", "if (state.buffered == kConsoleRecordCapacity) write_out_piece(state);",
      "if (state.buffered > kConsoleRecordCapacity) write_out_piece(state);"),
    m("services/console/console_output.cpp", 'return number == kConsoleAccessDeniedError ? "Access denied" : "Disk full";',
      'return number == kConsoleAccessDeniedError ? "Disk full" : "Access denied";'),
    m("services/console/gbk_display.cpp", "    {0xCDCB, 0x9000},  // 退", "    {0xCDCB, 0x9001},  // 退"),
    m("services/console/gbk_display.cpp", 'return equal_ignoring_case(codeset, "UTF-8") || equal_ignoring_case(codeset, "UTF8");',
      'return equal_ignoring_case(codeset, "UTF-8");'),
    m("services/console/console_output.cpp", "case WriteError::none: return outcome.written == 0 ? kConsoleDiskFullError : 0;",
      "case WriteError::none: return 0;"),
    m("services/console/console_output_posix.cpp", "if (::isatty(1) != 1) return Display::raw;", "if (::isatty(2) != 1) return Display::raw;"),
    m("services/console/console_output_posix.cpp", '{"LC_ALL", "LC_CTYPE", "LANG"}', '{"LANG", "LC_CTYPE", "LC_ALL"}'),
    m("services/console/console_output_posix.cpp", '"GBK", "GB2312", "GB18030", "EUC-CN", "CP936", "ANSI_X3.4-1968"',
      '"GBK", "GB2312", "GB18030", "EUC-CN", "CP936"'),
    m("services/console/console_output_win32.cpp", "::GetConsoleOutputCP() != kGbkCodePage", "::GetConsoleOutputCP() == kGbkCodePage"),
    m("services/console/console_output_win32.cpp", "::MultiByteToWideChar(kGbkCodePage, 0, ready.data(), ready_size, wide.data(), wide_size);",
      "::MultiByteToWideChar(CP_ACP, 0, ready.data(), ready_size, wide.data(), wide_size);"),
    m("services/console/key_input.cpp", "if (press.character != 0) return press.character;", "if (press.character > 32) return press.character;", L),
    m("services/console/key_input.cpp", "  input.pending_key_byte = pair->second;", "  input.pending_key_byte = -1;"),
    m("services/console/terminal_keys.cpp", "    case 'D': return key_press(75, true);  // Left", "    case 'D': return key_press(77, true);  // Left"),
    m("services/console/key_input_posix.cpp", "    if (raw_mode_set_) ::tcsetattr(terminal_, TCSANOW, &raw_mode_);\n", ""),
    m("services/console/key_input_posix.cpp", "raw_mode_.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);",
      "raw_mode_.c_iflag &= ~static_cast<tcflag_t>(IXON | INLCR | IGNCR | ISTRIP);"),
    m("services/console/key_input_posix.cpp", "raw_mode_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);",
      "raw_mode_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);"),
    m("services/console/key_input_posix.cpp", "raw_mode_.c_cc[VMIN] = 1;", "raw_mode_.c_cc[VMIN] = 0;"),
    m("services/console/key_input_posix.cpp", "constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};",
      "constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGTERM, SIGINT, SIGQUIT};"),
    m("services/console/key_input_posix.cpp", "if (saved_ending_actions_[i].sa_handler != SIG_IGN) ::sigaction",
      "::sigaction"),
    m("services/console/key_input_posix.cpp", "    if (const TerminalKeySource* source = raw_terminal) ::tcsetattr(source->terminal_, TCSANOW, &source->saved_mode_);\n", ""),
    m("services/console/key_input_win32.cpp", "if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;",
      "if (record.EventType != KEY_EVENT) continue;"),
    m("services/console/key_input_win32.cpp", "  void restore_mode() override { ::SetConsoleMode(input_, saved_mode_); }", "  void restore_mode() override {}"),
    m("services/console/key_input_win32.cpp", "    ::SetConsoleMode(input_, 0);", "    ::SetConsoleMode(input_, ENABLE_PROCESSED_INPUT);",
      not_shown="Wine's console turns a typed Ctrl+C into a signal by the input mode in force when it reads the terminal, before the program has set its own; Ctrl+C as a key event is tested"),
    m("services/console/key_input_win32.cpp", "(state & ENHANCED_KEY) != 0", "(state & ENHANCED_KEY) == 0",
      equivalent="batch mode tells only Enter from other keys, and Enter comes as its character: the code a cursor key gives never shows"),
    m("services/console/key_input_win32.cpp", "bool available() override { return input_ != INVALID_HANDLE_VALUE; }", "bool available() override { return true; }",
      equivalent="without a console every call on the invalid handle fails, and the read gives no key just the same"),
    m("services/console/arguments.cpp", "if (backslashes % 2 == 1) {", "if (backslashes % 2 == 0) {"),
    m("services/console/arguments.cpp", "} else if (quoted && at + 1 < end && text[at + 1] == '\"') {", "} else if (false) {"),
    m("services/console/arguments.cpp", "bool is_blank(char c) { return c == ' ' || c == '\\t'; }", "bool is_blank(char c) { return c == ' '; }"),
    m("services/console/arguments.cpp", "if (is_lead(at) && at + 1 < end) word.push_back(text[++at]);",
      "if (is_lead(at) && at + 2 < end) word.push_back(text[++at]);", W,
      equivalent="it differs only for a lead byte just before the end, whose trail (a byte no blank or quote can be) is then taken as itself all the same"),
    m("services/console/arguments_win32.cpp", "  if (line[0] == '\\0') {", "  if (line[0] != '\\0') {"),
    m("services/console/arguments_win32.cpp", "return split_command_line(line, ansi_lead_bytes());",
      "return split_command_line(line, no_lead_bytes());",
      not_shown="Wine gives the Chinese ANSI code page only in a zh_CN.GBK locale, whose file names it cannot write on a host without that locale; the splitter is tested with the GBK table (SplitCommandLineGbk)"),
    m("services/console/loop_command.cpp", "ascii_upper(pattern[p]) == ascii_upper(name[n])", "pattern[p] == name[n]"),
    m("services/console/loop_command.cpp", "      out.append(value);\n      ++at;", "      out.append(value);"),
    m("services/console/command_internal.h", "return failure == StartFailure::missing_file || failure == StartFailure::access_denied;",
      "return failure == StartFailure::missing_file;", id="command-1"),
    m("services/console/command.cpp", "    case 206: return StartFailure::missing_file;", "    case 206: return StartFailure::other;"),
    m("services/console/loop_command.cpp", "if (file && file->runnable) search.runnable = file->identity;", "if (file) search.runnable = file->identity;"),
    m("services/console/command.cpp", "file.path.assign(\".\\\\\").append(name);", "file.path.assign(name);", W),
    m("services/console/command_win32.cpp", "DWORD exit_code = 0xFFFFFFFF;\n  if (!::GetExitCodeProcess(process.hProcess, &exit_code)) exit_code = 0xFFFFFFFF;",
      "DWORD exit_code = 0;\n  if (!::GetExitCodeProcess(process.hProcess, &exit_code)) exit_code = 0;",
      equivalent="GetExitCodeProcess does not fail on a handle CreateProcess gave"),
    m("services/console/command_win32.cpp", "  ::WaitForSingleObject(process.hProcess, INFINITE);\n", ""),
    m("services/console/command_win32.cpp", 'is_windows_9x() ? "command.com" : "cmd.exe"', 'is_windows_9x() ? "cmd.exe" : "command.com"'),
    m("services/console/command_win32.cpp", "application.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,",
      "application.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,",
      not_shown="Wine hands a child the standard handles of a console process even without inheritance; the photo messages still reach the test"),
    m("services/console/program_spawn_posix.cpp", "if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);", "if (WIFSIGNALED(status)) return -1;"),
    m("services/console/program_spawn_posix.cpp", "  if (error != 0) return start_failed(error);\n  return StartResult{wait_for(child), StartFailure::none};",
      "  if (error != 0) return start_failed(error);\n  const std::int32_t status = wait_for(child);\n  return status < 0 ? start_failed(ECHILD) : StartResult{status, StartFailure::none};",
      equivalent="wait_for gives a negative status only when waitpid fails, which it does not for a child of this process"),
    m("services/console/loop_runner_posix.cpp", "  std::sort(listing.files.begin(), listing.files.end());\n", ""),
    m("services/console/command_posix.cpp", "  const ChildSignalAtDefault child_signal;\n", ""),
    m("services/console/command_posix.cpp", "    if (started.failure == StartFailure::none) return started.status;\n", ""),
    m("services/console/loop_runner_posix.cpp", "run.echo.insert(0, kLineEnd).append(kLineEnd);", "run.echo.append(kLineEnd);"),
    m("services/console/loop_runner_posix.cpp", "      continue;\n    }\n    for (const std::string& name : listing.files) {",
      "      return 1;\n    }\n    for (const std::string& name : listing.files) {"),
    m("services/console/loop_runner_posix.cpp", "  if (started.failure == StartFailure::none) return true;",
      "  if (started.failure == StartFailure::none && started.status == 0) return true;"),
    m("services/console/loop_runner_posix.cpp", "    ::prctl(PR_SET_PDEATHSIG, SIGKILL);\n", ""),
    m("services/console/loop_runner_posix.cpp", "  std::sort(listing.directories.begin(), listing.directories.end());\n", ""),
    m("services/console/loop_command.cpp", "if (standalone && after < command.size() && !is_blank(command[after])) return false;",
      "if (standalone && after < command.size() && command[after] != ' ') return false;"),
    m("services/console/loop_command.cpp", "    if (file) search.passed_over_unrunnable = true;\n", ""),
    m("services/console/loop_command.cpp", 'constexpr std::string_view kDefaultProgramPath = "/bin:/usr/bin";', 'constexpr std::string_view kDefaultProgramPath = "/usr/bin";'),
    m("services/console/loop_command.cpp", "if (words.size() != 2 || words[1] != std::string_view(photo_word, 2)) return std::nullopt;",
      "if (words.size() < 2 || words[1] != std::string_view(photo_word, 2)) return std::nullopt;"),
    m("services/console/terminal_keys.cpp", "  if (byte == '\\n' && mapping.cr_to_lf) return '\\r';\n", ""),
    m("services/console/terminal_keys.cpp", "  keys['\\r'] = {28, false};\n", ""),
    m("services/console/program_spawn_posix.cpp", "    ::sigaddset(&defaults, SIGPIPE);\n", ""),
    m("services/console/program_spawn_posix.cpp", "if (error == ENOEXEC && as_script_too) {", "if (error == ENOEXEC && !as_script_too) {"),
    m("services/console/photo_fork_posix.cpp", "      status = program.run_single_file(photo);\n      end_process(status);", "      status = program.run_single_file(photo);",
      equivalent="a photo's run that returns has written nothing and holds no device: what the end of a run would finish or close is empty, and the status is the same"),
    m("services/console/photo_fork_posix.cpp", 'if (::stat("/proc/self/exe", &info) != 0) return std::nullopt;', 'if (::lstat("/proc/self/exe", &info) != 0) return std::nullopt;'),
    # ---- faults from places planted for the first time (issue 20) -------------
    # the three that passed the whole suite: a start folder whose path passes 255
    # bytes, a link named *.JPG that leads to a folder, Ctrl+J typed ahead on a
    # terminal with IGNCR
    m("services/console/loop_runner_posix.cpp", "    if (errno != ERANGE) return false;\n    out.resize(out.size() * 2);\n",
      "    return false;\n"),
    m("services/console/loop_runner_posix.cpp", "::fstatat(directory, entry.d_name, &info, 0) == 0 && S_ISREG(info.st_mode)) {",
      "::fstatat(directory, entry.d_name, &info, 0) == 0) {"),
    m("services/console/key_input_posix.cpp", "{(input_flags & ICRNL) != 0 && (input_flags & IGNCR) == 0, (input_flags & INLCR) != 0}",
      "{(input_flags & ICRNL) != 0, (input_flags & INLCR) != 0}"),
    # the runner's walk and loop
    m("services/console/loop_runner_posix.cpp", "  while (!root.empty() && root.back() == '/') root.pop_back();\n", ""),
    m("services/console/loop_runner_posix.cpp", "  if (loop.root.starts_with('/')) {", "  if (!loop.root.empty()) {"),
    m("services/console/loop_runner_posix.cpp", "for (auto sub = listing.directories.rbegin(); sub != listing.directories.rend(); ++sub) {",
      "for (auto sub = listing.directories.begin(); sub != listing.directories.end(); ++sub) {"),
    m("services/console/loop_runner_posix.cpp", "      if (!start_for_photo(run, photo)) return 1;", "      if (!start_for_photo(run, photo)) continue;"),
    m("services/console/loop_runner_posix.cpp", "  report_error({\"Cannot start \\\"\", run.arguments[0], \"\\\": \", std::strerror(started.error)});\n", ""),
    m("services/console/loop_runner_posix.cpp", "run.program->runnable == own && single_photo_program(run.words, loop.variable)) {",
      "run.program->runnable == own) {",
      equivalent="the built-in runner is handed only the batch command, whose body is always the program and the photo's word"),
    m("services/console/loop_runner_posix.cpp", "  if (type == DT_REG) return EntryKind::file;\n", ""),
    # the loop's program word
    m("services/console/loop_command.cpp", "  if (name.find('/') != std::string_view::npos) {", "  if (name.starts_with('/')) {"),
    m("services/console/loop_command.cpp", "    if (!candidate.empty()) candidate.push_back('/');\n", "    candidate.push_back('/');\n"),
    # starting a program file, and this program in a copy
    m("services/console/program_spawn_posix.cpp", "for (char* const* word = argv[0] != nullptr ? argv + 1 : argv; *word != nullptr; ++word)",
      "for (char* const* word = argv; *word != nullptr; ++word)"),
    m("services/console/program_spawn_posix.cpp", "  if (WIFEXITED(status)) return WEXITSTATUS(status);\n", "  if (WIFEXITED(status)) return status;\n",
      equivalent="a run's status counts only as -1 or not, and neither the raw nor the decoded status of an exit is ever -1"),
    m("services/console/photo_fork_posix.cpp",
      "  struct stat info {};\n  if (::stat(\"/proc/self/exe\", &info) != 0) return std::nullopt;\n  return identity_of(info);",
      "  return std::nullopt;"),
    # the classes of start errors, which decide whether COMSPEC falls back
    m("services/console/start_errors_posix.cpp", "    case EPERM: return StartFailure::access_denied;", "    case EPERM: return StartFailure::other;"),
    m("services/console/start_errors_posix.cpp", "    case ENOTDIR:\n", ""),
    m("services/console/start_errors_posix.cpp", "    case ENAMETOOLONG:\n", ""),
    m("services/console/start_errors_posix.cpp", "    case ELOOP: return StartFailure::missing_file;", "    case ELOOP: return StartFailure::other;"),
    # terminal keys
    m("services/console/terminal_keys.cpp", "  if (byte == '\\r' && mapping.lf_to_cr) return '\\n';\n", ""),
    m("services/console/terminal_keys.cpp", "  if (final_byte == 'M') return character_press('\\r');", "  if (final_byte == 'M') return character_press('\\n');"),
    m("services/console/key_input_posix.cpp", "for (ssize_t i = 0; i < count && typed_ahead_ > 0; ++i, --typed_ahead_) {",
      "for (ssize_t i = 0; i < count; ++i, --typed_ahead_) {"),
    m("services/console/key_input_posix.cpp", "    ::sigaction(SIGCONT, &action, &saved_continue_action_);\n", ""),
    # console output
    m("services/console/console_output.cpp", "    if (!piece.empty()) piece.remove_prefix(1);  // the record's leading blank\n", ""),
    m("services/console/console_output.cpp", "void finish_console_line(ConsoleOutputState& state) {\n  if (state.record_completed) send(state, kLineEnd);",
      "void finish_console_line(ConsoleOutputState& state) {\n  if (!state.record_completed) send(state, kLineEnd);"),
    m("services/console/console_output.cpp", "if (outcome.written >= static_cast<std::int64_t>(handed)) return 0;",
      "if (outcome.written > static_cast<std::int64_t>(handed)) return 0;"),
    m("services/console/gbk_display.cpp", "    {0xD5D5, 0x7167},  // 照", "    {0xD5D5, 0x7168},  // 照"),
    m("services/console/console_output_posix.cpp", "return converter_ == kNoConverter ? Display::raw : Display::converted;",
      "return converter_ == kNoConverter ? Display::converted : Display::raw;"),
    # the command-line splitter, which also splits the runner's loop body
    m("services/console/arguments.cpp", "    if (at < end) ++at;  // the closing quote\n", ""),
    # header read, field conversion, time packing
    m("services/files/header_file.cpp", "    if (byte == '\\r') {\n      pending_line_feed = true;\n", "    if (byte == '\\r') {\n"),
    m("services/files/header_file.cpp", "if (stem.size() < 3 || stem.size() > 4) return false;", "if (stem.size() < 3 || stem.size() > 3) return false;", L),
    m("services/files/int_field.cpp", "    if (c == '0' && kept.empty()) continue;\n", ""),
    m("services/files/int_field.cpp", "if (number.error == 0 && negative) number.value = -number.value;", "if (number.error == 0 && negative) number.value = number.value;"),
    m("services/files/time_pack.cpp", "constexpr std::int64_t kFirstYear = 69;", "constexpr std::int64_t kFirstYear = 70;"),
    m("services/files/time_pack.cpp", "constexpr std::int64_t kLastYear = 139;", "constexpr std::int64_t kLastYear = 138;",
      equivalent="no moment of 2039 fits the packed count: a 2039 photo gives -1 at the range check or at the overflow check alike"),
    m("services/files/time_pack.cpp", "{-1, 30, 58, 89, 119, 150, 180, 211, 242, 272, 303, 333}", "{-1, 30, 58, 89, 119, 150, 180, 211, 243, 272, 303, 333}"),
    m("services/files/time_pack.cpp", "    bias += read_decimal(tz, position) * 60;\n", "    bias += read_decimal(tz, position) * 100;\n"),
    # the renamer
    m("renamer/naming.cpp", "base_time = static_cast<PackedTime>(static_cast<std::uint32_t>(base_time) + 1u);",
      "base_time = static_cast<PackedTime>(static_cast<std::uint32_t>(packed_time) + 1u);",
      equivalent="packed_time is base_time at each attempt"),
    m("renamer/batch_mode.cpp", "return own_path.find('\"') == std::string_view::npos && own_path.find(kLoopVariable) == std::string_view::npos;",
      "return own_path.find(kLoopVariable) == std::string_view::npos;"),
    # the Windows interpreter's choice and search, portable and tested on Linux
    m("services/console/command.cpp", "if (element.empty() || ansi_length(element) >= kPathElementLimit) break;",
      "if (element.empty() || ansi_length(element) > kPathElementLimit) break;"),
    m("services/console/command.cpp", "if (ansi_length(element) + ansi_length(name) >= kSearchNameLimit) break;",
      "if (ansi_length(element) + ansi_length(name) > kSearchNameLimit) break;"),
    m("services/console/command.cpp", "if (total >= kCommandLineLimit) return std::nullopt;", "if (total > kCommandLineLimit) return std::nullopt;"),
    m("services/console/command.cpp", "default: return (code >= 19 && code <= 36) ?", "default: return (code >= 19 && code < 36) ?"),
    m("services/console/command.cpp", "    if (is_lead(lead, text[at]) && at + 1 < text.size()) ++at;\n  }\n  return !text.empty() && is_slash(text[last]);",
      "    if (is_lead(lead, text[at]) && at + 2 < text.size()) ++at;\n  }\n  return !text.empty() && is_slash(text[last]);"),
    # key input, the environment
    m("services/console/key_input.cpp", "    const std::int32_t waiting = input.pending_key_byte;\n    input.pending_key_byte = -1;\n",
      "    const std::int32_t waiting = input.pending_key_byte;\n",
      equivalent="batch mode reads a second key only after Enter, a character that leaves no byte pending: a pending byte is never asked for"),
    m("services/process/environment.cpp", "  return entry.substr(name.size() + 1);", "  return entry.substr(name.size());"),
    # Windows: the folder the interpreter cannot start in, the start, the console's code page
    m("services/console/command_win32.cpp", "  if (!is_network_share(directory)) return std::nullopt;", "  if (is_network_share(directory)) return std::nullopt;"),
    m("services/console/command_win32.cpp", "  startup.cb = sizeof(startup);\n", "",
      not_shown="Wine starts the process whatever the size field says; whether Windows refuses a size of 0 no test system here can show"),
    m("services/console/console_output_win32.cpp", "return ::GetConsoleMode(output, &mode) && ::GetConsoleOutputCP() != kGbkCodePage;",
      "return (::GetConsoleMode(output, &mode) || true) && ::GetConsoleOutputCP() != kGbkCodePage;",
      equivalent="WriteConsoleW fails on an output that is no console, and the bytes then go out as they are, two-byte characters kept whole: the same stream"),
]


def assign_ids():
    counts = {}
    for mutant in MUTANTS:
        # A mutant whose logic moved keeps its id, and its place in the count.
        stem = mutant.id.rsplit("-", 1)[0] if mutant.id else Path(mutant.file).stem
        counts[stem] = counts.get(stem, 0) + 1
        if not mutant.id:
            mutant.id = f"{stem}-{counts[stem]}"


def check_originals(tree):
    bad = []
    for mutant in MUTANTS:
        path = tree / "src" / mutant.file
        if not path.exists():
            bad.append(f"{mutant.id}: no file src/{mutant.file}")
            continue
        found = path.read_text(encoding="utf-8").count(mutant.original)
        if found != 1:
            bad.append(f"{mutant.id}: original text found {found} times in src/{mutant.file}:\n    {mutant.original!r}")
    return bad


# ---- building and running ------------------------------------------------


def default_signals():
    """A test program starts with the interrupt and quit signals at their
    default, whatever this script was started with: a shell leaves them
    ignored in a background job, and the program keeps them so."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    signal.signal(signal.SIGQUIT, signal.SIG_DFL)


def run(command, cwd, timeout=None, env=None):
    """Runs a command in its own process group; gives (status, output, timed_out)."""
    process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True, env=env, preexec_fn=default_signals)
    try:
        output, _ = process.communicate(timeout=timeout)
        return process.returncode, output.decode("utf-8", "replace"), False
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        output, _ = process.communicate()
        return -1, output.decode("utf-8", "replace"), True


def configure(tree, build):
    if not (tree / "build" / build / "build.ninja").exists():
        status, output, _ = run(["cmake", "--preset", build], tree)
        if status != 0:
            sys.exit(f"cannot configure {build} in {tree}:\n{output}")


def build_tree(tree, build, jobs):
    # The program and the two test programs: the test tools do not use src/.
    command = ["cmake", "--build", "--preset", build, "-j", str(jobs), "--target", "shotname", "unit_tests", "e2e_tests"]
    status, output, _ = run(command, tree, timeout=1800)
    return status == 0, output


def failed_tests(output):
    names = re.findall(r"^\[  FAILED  \] ([A-Za-z_][^\s,]*)", output.replace("\r", ""), re.M)
    return sorted(set(n for n in names if "," not in n))


def test_programs(tree, build, shards):
    """The commands of one build's suite, the quick ones first, as
    tests/CMakeLists.txt has ctest start them: (name, command, environment,
    shards)."""
    launcher = str(tree / "cmake" / "run-test-program.sh")
    env = dict(os.environ)
    bin_dir = tree / "build" / build / "tests"
    if build == "linux":
        return [("unit", [launcher, str(bin_dir / "unit_tests")], env, 1),
                ("e2e", [launcher, str(bin_dir / "e2e_tests")], env, shards)]
    env["WINEDEBUG"] = "-all"
    unit = [launcher, "--windows", str(tree / "cmake" / "wine-run.sh"), str(bin_dir / "unit_tests.exe")]
    e2e = [launcher, "--windows", str(tree / "cmake" / "wine-in-terminal.sh")]
    e2e_program = str(bin_dir / "e2e_tests.exe")
    programs = [("unit", unit, env, 1), ("e2e", e2e + [e2e_program], dict(env, TZ="CST-8"), shards)]
    # The runs of tests/CMakeLists.txt in other settings, where this tree has them.
    cmake_lists = (tree / "tests" / "CMakeLists.txt").read_text()
    if "unit_lead_bytes_" in cmake_lists:
        for code_page in ("zh_CN.GBK", "ja_JP.SJIS"):
            programs.append((f"unit {code_page}", unit + ["--gtest_filter=AnsiLeadBytes.*"],
                             dict(env, LC_ALL=code_page), 1))
    if "e2e_system_zone_new_york" in cmake_lists:
        programs.append(("e2e New York", e2e + [e2e_program, "--gtest_filter=*/TimeZoneOfThePhoto.*"],
                         dict(env, TZ="America/New_York"), 1))
    if "e2e_typed_keys" in cmake_lists:
        programs.append(("e2e typed keys", e2e + ["--typing", e2e_program, "--gtest_filter=TypedKeysTest.*"],
                         dict(env, TZ="CST-8"), 1))
    return programs


def run_suite_directly(tree, build, shards, timeout):
    """Each test program with --gtest_fail_fast, split in shards that run at
    once; stops at the first program that fails."""
    for name, command, env, shard_count in test_programs(tree, build, shards):
        processes = []
        for index in range(shard_count):
            shard_env = dict(env, GTEST_TOTAL_SHARDS=str(shard_count), GTEST_SHARD_INDEX=str(index))
            processes.append(subprocess.Popen(command + ["--gtest_fail_fast", "--gtest_brief=1"], cwd=tree,
                                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                              start_new_session=True, env=shard_env, preexec_fn=default_signals))
        deadline = time.monotonic() + timeout
        outputs = {}
        failed = None
        while len(outputs) < len(processes):
            for process in processes:
                if process in outputs or process.poll() is None:
                    continue
                outputs[process] = process.stdout.read().decode("utf-8", "replace")
                if process.returncode != 0 and failed is None:
                    failed = process
            if failed is not None or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        for process in processes:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        if failed is not None:
            lines = [line for line in outputs[failed].replace("\r", "").splitlines() if line.strip()]
            tail = " / ".join(lines[-12:])
            return "caught", failed_tests(outputs[failed]) or [f"{name}: {tail}"]
        if len(outputs) < len(processes):
            return "caught", [f"{name}: no end within {timeout} s"]
    return "missed", []


def run_suite_with_ctest(tree, build, timeout):
    status, output, timed_out = run(["ctest", "--preset", build, "--stop-on-failure", "-j2"], tree, timeout=timeout)
    if timed_out:
        return "caught", ["ctest: no end in time"]
    if status == 0:
        return "missed", []
    return "caught", re.findall(r"\*\*\*Failed\s+.*?\s(\S+)\s", output)[:5] or re.findall(r"\d+ - (\S+) \(", output)[:5]


def try_mutant(tree, mutant, build, args):
    path = tree / "src" / mutant.file
    original_text = path.read_text(encoding="utf-8")
    started = time.monotonic()
    try:
        path.write_text(original_text.replace(mutant.original, mutant.replacement, 1), encoding="utf-8")
        built, output = build_tree(tree, build, args.jobs)
        if not built:
            return {"outcome": "stillborn", "detail": output[-800:]}
        if args.ctest:
            outcome, detail = run_suite_with_ctest(tree, build, args.timeout)
        else:
            outcome, detail = run_suite_directly(tree, build, args.shards, args.timeout)
        return {"outcome": outcome, "detail": detail}
    finally:
        path.write_text(original_text, encoding="utf-8")
        # The restored file must be newer than the objects of the mutant.
        os.utime(path, None)
        started = time.monotonic() - started


def summarise(records):
    mutants = {m.id: m for m in MUTANTS}
    by_build = {}
    for record in records:
        by_build.setdefault(record["build"], []).append(record)
    lines = []
    for build, entries in sorted(by_build.items()):
        planted = [e for e in entries if e["outcome"] != "stillborn"]
        caught = [e for e in planted if e["outcome"] == "caught"]
        missed = [e for e in planted if e["outcome"] == "missed"]
        equivalent = [e for e in missed if mutants.get(e["id"]) and mutants[e["id"]].equivalent]
        unseen = [e for e in missed if e not in equivalent and mutants.get(e["id"]) and mutants[e["id"]].not_shown]
        still = [e for e in missed if e not in equivalent]
        behaviour = len(planted) - len(equivalent)
        share = 100.0 * len(caught) / behaviour if behaviour else 100.0
        lines.append(f"{build}: planted {len(planted)}, caught {len(caught)}, equivalent {len(equivalent)}, "
                     f"still missed {len(still)} ({len(unseen)} of them not shown by the test system); "
                     f"caught {len(caught)} of {behaviour} that can change behaviour ({share:.0f}%)")
        for e in still:
            mutant = mutants[e["id"]]
            why = f" -- not shown: {mutant.not_shown}" if mutant.not_shown else ""
            lines.append(f"  missed {e['id']}: {mutant.file}: {mutant.original.strip()[:70]!r}{why}")
        for e in equivalent:
            lines.append(f"  equivalent {e['id']}: {mutants[e['id']].equivalent}")
        for e in entries:
            if e["outcome"] == "stillborn":
                lines.append(f"  does not build: {e['id']}")
            elif e["outcome"] == "caught" and mutants.get(e["id"]) and mutants[e["id"]].equivalent:
                lines.append(f"  caught although marked equivalent: {e['id']}")
    return "\n".join(lines)


def main():
    assign_ids()
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tree", type=Path, default=ROOT, help="source tree to mutate (default: this one)")
    parser.add_argument("--build", choices=["linux", "windows"], help="only the mutants of this build")
    parser.add_argument("--only", help="comma-separated mutant ids")
    parser.add_argument("--file", help="only mutants of files whose path holds this")
    parser.add_argument("--results", type=Path, default=Path("mutation-results.jsonl"))
    parser.add_argument("--again", action="store_true", help="run mutants already in the results file again")
    parser.add_argument("--ctest", action="store_true", help="run the suite through ctest --stop-on-failure")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--shards", type=int, default=4, help="end-to-end shards run at once (direct mode)")
    parser.add_argument("--timeout", type=int, default=300, help="seconds a test program may take")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--baseline", action="store_true", help="run the suites on the unchanged tree: they must pass")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--summary", type=Path)
    args = parser.parse_args()

    if args.summary:
        print(summarise([json.loads(line) for line in args.summary.read_text().splitlines() if line.strip()]))
        return 0
    tree = args.tree.resolve()
    bad = check_originals(tree)
    if bad:
        print("mutants whose original text is not found exactly once:", file=sys.stderr)
        print("\n".join(bad), file=sys.stderr)
        return 2
    selected = []
    for mutant in MUTANTS:
        if args.only and mutant.id not in args.only.split(","):
            continue
        if args.file and args.file not in mutant.file:
            continue
        for build in mutant.build_list():
            if args.build and build != args.build:
                continue
            selected.append((mutant, build))
    if args.check:
        print(f"{len(MUTANTS)} mutants, all found; {len(selected)} runs selected")
        return 0
    if args.baseline:
        for build in sorted({b for _, b in selected}):
            configure(tree, build)
            built, output = build_tree(tree, build, args.jobs)
            outcome, detail = run_suite_directly(tree, build, args.shards, args.timeout) if built else ("stillborn", [])
            print(f"{build}: unchanged tree {'passes' if outcome == 'missed' else 'FAILS: ' + ' '.join(detail)}")
        return 0
    if args.list:
        for mutant, build in selected:
            print(f"{mutant.id:28} {build:8} {mutant.file}{'  (equivalent)' if mutant.equivalent else ''}")
        return 0

    # A stopped run still puts the file of its mutant back.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(1))
    done = set()
    if args.results.exists() and not args.again:
        for line in args.results.read_text().splitlines():
            if line.strip():
                record = json.loads(line)
                done.add((record["id"], record["build"]))
    for build in sorted({b for _, b in selected}):
        configure(tree, build)
    for mutant, build in selected:
        if (mutant.id, build) in done:
            continue
        started = time.monotonic()
        result = try_mutant(tree, mutant, build, args)
        record = {"id": mutant.id, "build": build, **result, "seconds": round(time.monotonic() - started)}
        with args.results.open("a") as out:
            out.write(json.dumps(record) + "\n")
        print(f"{mutant.id:28} {build:8} {record['outcome']:9} {record['seconds']:4}s "
              f"{' '.join(record['detail'][:2]) if isinstance(record['detail'], list) else ''}", flush=True)
    for build in sorted({b for _, b in selected}):
        build_tree(tree, build, args.jobs)  # back to the unchanged program
    records = [json.loads(line) for line in args.results.read_text().splitlines() if line.strip()]
    print(summarise(records))
    return 0


if __name__ == "__main__":
    sys.exit(main())
