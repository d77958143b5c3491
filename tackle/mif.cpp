/*
 * Writes the status files that a software-distribution system reads after an unattended setup;
 * each file's text is built in memory and written in one piece. Each Create creates or empties the
 * file and writes its opening groups. Each later writer opens only an existing file and appends,
 * so a file that was never created stays missing and the writers answer 0. The DMTF layout also
 * asks two optional libraries for the product name and server version, loading and freeing each
 * for one call. The object forms forward to the static ones with the stored file name and, for
 * DMTF status, the stored serial text.
 */
#include "tackle/mif.h"

#include <windows.h>

#include "tackle/date_time_text.h"

namespace {

const char kProductMapLibrary[] = "PellProd.dll";
const char kVersionLibrary[] = "nvvctl.dll";
const int kProductCode = 133;

typedef int(WINAPI* GetProductNameFunction)(int code, char* buffer);
typedef DWORD(WINAPI* GetVersionFunction)(char* buffer);

const char* Text(const char* text) { return text ? text : ""; }

// Writes `content` to a new file (an existing one is emptied).
int CreateWith(const char* file, const std::string& content) {
    // A null or empty name writes nothing and answers 0.
    if (file == nullptr || *file == '\0') return 0;
    HANDLE handle = CreateFileA(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    DWORD written = 0;
    // Empty content counts as written without a WriteFile call, which is how an unknown status
    // type leaves an empty file.
    BOOL ok = content.empty() ||
              (WriteFile(handle, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
               written == content.size());
    CloseHandle(handle);
    return ok ? 1 : 0;
}

// Appends `content` to an existing file; a missing file is not created.
int AppendTo(const char* file, const std::string& content) {
    if (file == nullptr || *file == '\0') return 0;
    HANDLE handle = CreateFileA(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    LARGE_INTEGER zero = {};
    DWORD written = 0;
    // The pointer moves to the end before writing, so each call adds after what earlier calls
    // wrote.
    BOOL ok = SetFilePointerEx(handle, zero, nullptr, FILE_END) &&
              WriteFile(handle, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
              written == content.size();
    CloseHandle(handle);
    return ok ? 1 : 0;
}

std::string DmtfAttribute(const char* name, int id, int width, const std::string& value) {
    // Builds one read-only string attribute: ("Version", 3, 15, "6.5") gives NAME = "Version", ID
    // = 3, TYPE = STRING(15) and VALUE = "6.5", each on its own line between the START and END
    // ATTRIBUTE lines.
    return std::string("START ATTRIBUTE\r\n") + "NAME = \"" + name + "\"\r\n" + "ID = " + std::to_string(id) +
           "\r\n" + "ACCESS = READ-ONLY\r\n" + "STORAGE = SPECIFIC\r\n" + "TYPE = STRING(" +
           std::to_string(width) + ")\r\n" + "VALUE = \"" + value + "\"\r\n" + "END ATTRIBUTE\r\n";
}

std::string ProductName() {
    char name[256] = {};
    if (HMODULE library = LoadLibraryA(kProductMapLibrary)) {
        if (auto get = reinterpret_cast<GetProductNameFunction>(
                reinterpret_cast<void*>(GetProcAddress(library, "CPGetProductName"))))
            get(kProductCode, name);
        FreeLibrary(library);
    }
    // The last byte is forced to zero so the text ends inside the buffer even if the export filled
    // all of it; a failed load leaves the name empty.
    name[sizeof name - 1] = '\0';
    return name;
}

std::string ServerVersion() {
    char version[32] = {};
    if (HMODULE library = LoadLibraryA(kVersionLibrary)) {
        if (auto get = reinterpret_cast<GetVersionFunction>(
                reinterpret_cast<void*>(GetProcAddress(library, "NvvGetVersionA"))))
            get(version);
        FreeLibrary(library);
    }
    // The same guard for the 32-byte version buffer.
    version[sizeof version - 1] = '\0';
    return version;
}

}  // namespace

CMIF::CMIF(const char* file) : m_sFile(Text(file)) {}
CMIF::CMIF(const char* file, const char* text) : m_sFile(Text(file)), m_sText(Text(text)) {}
CMIF::CMIF(const CMIF& other) = default;
CMIF& CMIF::operator=(const CMIF& other) = default;
CMIF::~CMIF() = default;

int CMIF::Create(const char* file, int type) {
    // The group name selects the header; any other type gets none.
    const char* group = type == 1 ? "INSTALLSTAUTS" : type == 2 ? "UNINSTALLSTATUS" : nullptr;
    if (group == nullptr) {
        CreateWith(file, std::string());
        return 0;
    }
    // Opens the component and the status group without closing either; WriteStatus adds attributes
    // inside the group and WriteEndOfMIF closes both.
    return CreateWith(file, std::string("Start Component\r\n") + "\tName = \"WorkStation\"\r\n" +
                                "\tStart Group Name = \"" + group + "\"\r\n" + "\tID = 1\r\n" +
                                "\tClass = \"ORVINDEL|" + group + "|1.0\"\r\n");
}

int CMIF::Create(int type) { return Create(m_sFile.c_str(), type); }

int CMIF::WriteStatus(const char* file, const char* description, int status) {
    // Two attributes per call, Status with ID 1 and Description with ID 2; only status 1 maps to
    // SUCCESS.
    return AppendTo(file, std::string("\t\tStart Attribute\r\n") + "\t\t\tName = \"Status\"\r\n" +
                              "\t\t\tID = 1\r\n" + "\t\t\tType = String(16)\r\n" + "\t\t\tValue = \"" +
                              (status == 1 ? "SUCCESS" : "FAILED") + "\"\r\n" + "\t\tEnd Attribute\r\n" +
                              "\t\tStart Attribute\r\n" + "\t\t\tName = \"Description\"\r\n" + "\t\t\tID = 2\r\n" +
                              "\t\t\tType = String(128)\r\n" + "\t\t\tValue = \"" + Text(description) + "\"\r\n" +
                              "\t\tEnd Attribute\r\n");
}

int CMIF::WriteStatus(const char* description, int status) {
    return WriteStatus(m_sFile.c_str(), description, status);
}

int CMIF::WriteEndOfMIF(const char* file) { return AppendTo(file, "\tEnd Group\r\nEnd Component"); }

int CMIF::WriteEndOfMIF() { return WriteEndOfMIF(m_sFile.c_str()); }

int CMIF::Create(const char* file) {
    // Checked before the two libraries are loaded, so a missing name costs no library loads.
    if (file == nullptr || *file == '\0') return 0;
    const std::string product = ProductName();
    const std::string version = ServerVersion();
    // The ComponentID group is left open here; the DMTF WriteStatus adds its remaining attributes
    // and closes it.
    return CreateWith(file, std::string("START COMPONENT\r\n") + "NAME = \"WORKSTATION\"\r\n" + "START GROUP\r\n" +
                                "NAME = \"ComponentID\"\r\n" + "ID = 1\r\n" +
                                "CLASS = \"DMTF|ComponentID|1.0\"\r\n" +
                                DmtfAttribute("Manufacturer", 1, 100, "Pellamar Software Inc.") +
                                DmtfAttribute("Product", 2, 100, product) +
                                DmtfAttribute("Version", 3, 15, version));
}

int CMIF::Create() { return Create(m_sFile.c_str()); }

int CMIF::WriteStatus(const char* file, const char* text, int failed, const char* description) {
    // Finishes the ComponentID group with the serial text and the time of this call as the
    // installation time, then writes the whole InstallStatus group and closes the component, so it
    // belongs once after Create.
    return AppendTo(file, DmtfAttribute("Serial Number", 4, 100, Text(text)) +
                              DmtfAttribute("Installation", 5, 100, LocalDateTimeText()) + "END GROUP\r\n" +
                              "START GROUP\r\n" + "NAME = \"InstallStatus\"\r\n" + "ID = 2\r\n" +
                              "CLASS = \"MICROSOFT|JOBSTATUS|1.0\"\r\n" +
                              DmtfAttribute("Status", 1, 100, failed == 0 ? "Success" : "Failed") +
                              DmtfAttribute("Description", 2, 255, Text(description)) + "END GROUP\r\n" +
                              "END COMPONENT\r\n");
}

int CMIF::WriteStatus(int failed, const char* description) {
    // Uses the serial text given to the two-argument constructor; the one-argument constructor
    // leaves it empty.
    return WriteStatus(m_sFile.c_str(), m_sText.c_str(), failed, description);
}
