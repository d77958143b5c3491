#pragma once
// Small text rules of the update program that need no system: build ranges, registry paths of the
// catalogue, the browser's version text, command lines of the product setups, switches.
#include <functional>
#include <string>

// A decimal number read like the C runtime's atoi: leading blanks, an optional sign, digits; 0 when
// there are no digits. Saturates instead of overflowing.
int ReadDecimal(const std::string& text);

// "min,max", ",max" (min 0) or one build (min = max). False when the text is empty (no range).
bool ParseUpdateRange(const std::string& range, int* minimum, int* maximum, bool* hasComma);

// "HKEY_LOCAL_MACHINE\SOFTWARE\Maker\Products\Agent" -> key path "SOFTWARE\Maker\Products\" and
// last component "Agent". The root name before the first backslash is not interpreted. Without a
// backslash both are empty.
void SplitRegistryPath(const std::string& text, std::string* keyPath, std::string* lastComponent);

// The key whose existence marks the management-framework integration: the text after the first
// backslash when it names HKEY_LOCAL_MACHINE, else the whole text.
std::string IntegrationKeyPath(const std::string& text);

// "5.50.4807.2300" -> major 5 (before the first "."), minor 2300 (after the last ".").
void ParseBrowserVersion(const std::string& text, unsigned short* major, unsigned short* minor);

// The program file that a product setup's command line starts. The file name may hold blanks, so the
// first prefix ending at a blank (or the whole text) that names an existing file is taken; when none
// does, the text up to the first blank after the last backslash is reported as the missing file.
std::string CommandProgramFile(const std::string& command,
                               const std::function<bool(const std::string& path)>& fileExists);

// Puts ":" + icfPath directly after the first "SMSInstall" (case-sensitive) of a command line, the
// path in double quotes when it holds a blank; a command without it is returned unchanged.
std::string InsertIcfPath(const std::string& command, const std::string& icfPath);

// Takes the plan switch out of update's command line: "/plan" (any case) at the start of the line or
// after a blank, outside double quotes, alone or followed by ":" and a file, the file in double quotes
// when it holds blanks ("/plan:C:\x.txt", "/plan:"C:\my plans\x.txt"", "/plan"x.txt""). The switch and
// its value leave the line, so that nothing of the file's name can pass for another switch when the
// line is searched for them; *file is the value ("" for "/plan" alone). False, and the line unchanged,
// without the switch.
bool TakePlanSwitch(std::string* commandLine, std::string* file);

// Replaces "%1" and "%2" of a string-table text (the message-format inserts of the suite's texts).
std::string FormatInserts(const std::string& format, const std::string& first,
                          const std::string& second = std::string());
// Replaces the first "%s" of a string-table text with text (no other printf conversion is done, so a
// "%" inside the inserted text or the table text is harmless).
std::string InsertText(const std::string& format, const std::string& text);
// printf-style formatting into a std::string, for the program's own literal formats.
std::string Format(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
