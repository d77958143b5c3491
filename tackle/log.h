#pragma once
// The setup log: one line per message, "MM/DD/YY HH:MM:SS<tab><message><CR><LF>", appended by
// open-append-close so that every process of a setup run (update, the engine, the product setups)
// can write to the same file, one whole line at a time.
#include <string>

#include "tackle/tackle_api.h"

class TACKLE_API CLog {
public:
    explicit CLog(const char* file);
    CLog(const CLog& other);
    CLog& operator=(const CLog& other);
    virtual ~CLog();

    // Formats (into at most 511 characters) and appends one line; 0 when the file can't be opened or
    // written. The format is `char*` in the library's interface. Callers of the member form pass their
    // text arguments as `const char*`, not as literals: a literal after the format could also bind to
    // this form's `fmt`, and the compiler reports the call as ambiguous.
    static int Write(const char* file, char* fmt, ...);
    // The same to this object's file; the formatted text is logged as it is (a '%' in an argument
    // stays a '%').
    int Write(char* fmt, ...);
    // Appends `message` (cut to 511 characters) unformatted.
    static int WriteMessage(const char* file, const char* message);

    const char* FileName() const { return m_sFile.c_str(); }

    // For tests: called with the file name each time a writer has read where the end of the file is
    // and before it locks there, so that another writer can be made to append in between. Null
    // (the default) for none; returns the previous one.
    using EndReadHook = void (*)(const char* file);
    static EndReadHook SetEndReadHook(EndReadHook hook);

private:
    std::string m_sFile;
};
