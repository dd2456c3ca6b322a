#pragma once
// The command line of a process start on Windows, quoted the way the C runtime's and
// CommandLineToArgvW's parsers split it back into the same arguments.

#include <string>
#include <vector>

namespace trelvo::win {

// An argument without space, tab, line feed, vertical tab or double quote goes in as it
// is; any other one (an empty one too) goes in double quotes, with the backslashes before
// a double quote or before the closing quote doubled.
std::wstring quote_argument(const std::wstring& argument);

// The program and its arguments, each quoted, separated by single spaces.
std::wstring command_line(const std::wstring& program, const std::vector<std::wstring>& args);

// For a command line that cmd.exe reads: also quoted when the argument holds a character
// cmd treats specially (& | < > ^ ( ) , ; = % !), so "t&mp" is not split into two commands.
// Quotes do not stop cmd from expanding %NAME%: pass no argument with such a pair.
std::wstring quote_cmd_argument(const std::wstring& argument);

// The program and its arguments for cmd.exe, each quoted with quote_cmd_argument.
std::wstring cmd_command_line(const std::wstring& program, const std::vector<std::wstring>& args);

}  // namespace trelvo::win
