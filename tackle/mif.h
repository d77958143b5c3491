#pragma once
// MIF status files, collected by a software-distribution system after an unattended setup. Two layouts,
// never mixed in one file:
//   status group: Create(file, type), WriteStatus(file, description, status), WriteEndOfMIF(file);
//   DMTF:         Create(file), then WriteStatus(file, text, failed, description).
// Lines end with CR LF; the status-group file's last line ("End Component") has no line end.
#include <string>

#include "tackle/tackle_api.h"

class TACKLE_API CMIF {
public:
    explicit CMIF(const char* file);
    CMIF(const char* file, const char* text);   // text: the DMTF "Serial Number"
    CMIF(const CMIF& other);
    CMIF& operator=(const CMIF& other);
    virtual ~CMIF();

    // Status group. type 1 = installation ("INSTALLSTAUTS"), 2 = uninstallation ("UNINSTALLSTATUS");
    // another type leaves the file created empty and returns 0.
    static int Create(const char* file, int type);
    int Create(int type);
    // status 1 = "SUCCESS", anything else "FAILED". 0 when the file doesn't exist (never created).
    static int WriteStatus(const char* file, const char* description, int status);
    int WriteStatus(const char* description, int status);
    static int WriteEndOfMIF(const char* file);
    int WriteEndOfMIF();

    // DMTF layout. Product name and version come from the product-map library and the server's version
    // library when they can be loaded, else stay empty.
    static int Create(const char* file);
    int Create();
    // failed 0 = "Success", anything else "Failed". 0 when the file doesn't exist (never created).
    static int WriteStatus(const char* file, const char* text, int failed, const char* description);
    int WriteStatus(int failed, const char* description);

    const char* FileName() const { return m_sFile.c_str(); }

private:
    std::string m_sFile;
    std::string m_sText;
};
