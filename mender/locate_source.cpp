/*
 * Implements the insert-disk prompt as a modal dialog taken from the engine module's resources.
 * AskForSource seeds the dialog with the file name and the current folder. OK accepts the entered
 * folder only when FileIn finds the file there as a non-directory, and only then copies the folder
 * back. Browse fills the folder field from a standard open-file dialog.
 */
#include "mender/locate_source.h"

#include <commdlg.h>

#include <cstdio>

#include "common/dialog.h"
#include "mender/module.h"
#include "mender/resource.h"

namespace {

// Text longer than 1023 characters is cut; a missing string gives an empty result.
std::string LoadText(UINT id) {
    char text[1024] = {};
    int length = LoadStringA(MenderModule(), id, text, sizeof text);
    return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

// Adds a backslash unless the folder is empty or already ends in either separator, so "D:" becomes
// "D:\".
std::string WithBackslash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    return folder;
}

bool FileIn(const std::string& folder, const std::string& name) {
    // An empty folder never matches, so the file is never looked up relative to the current
    // directory.
    if (folder.empty()) return false;
    DWORD attributes = GetFileAttributesA((WithBackslash(folder) + name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

class CInsertDiskDialog : public CDialogBase {
public:
    CInsertDiskDialog(const std::string& fileName, const std::string& folder)
        : CDialogBase(IDD_INSERT_DISK, MenderModule()), m_fileName(fileName), m_folder(folder) {}

    std::string m_fileName;
    std::string m_folder;

protected:
    BOOL OnInitDialog() override {
        std::string format = LoadText(IDS_INSERT_DISK_MESSAGE);
        // The buffer is sized as format plus name plus one. For a format "Insert %s" (9) and name
        // "A.CAB" (5) that is 15 characters, and the text written, "Insert A.CAB", is 12.
        std::string message(format.size() + m_fileName.size() + 1, '\0');
        int n = snprintf(&message[0], message.size(), format.c_str(), m_fileName.c_str());
        message.resize(n > 0 ? static_cast<size_t>(n) : 0);
        SetDlgItemText(IDC_INSERT_DISK_MESSAGE, message);
        SetDlgItemText(IDC_INSERT_DISK_FOLDER, m_folder);
        SetWindowText(LoadText(IDS_INSERT_DISK_TITLE));
        CenterWindow();
        return TRUE;
    }

    bool OnCommand(WORD id, WORD code, HWND control) override {
        if (id == IDC_INSERT_DISK_BROWSE && code == BN_CLICKED) {
            Browse();
            return true;
        }
        return CDialogBase::OnCommand(id, code, control);
    }

    void OnOK() override {
        std::string folder = GetDlgItemText(IDC_INSERT_DISK_FOLDER);
        // On a miss the dialog stays open and m_folder keeps the folder it was given.
        if (!FileIn(folder, m_fileName)) {
            FlashWindow(m_hWnd, TRUE);
            MessageBeep(MB_ICONASTERISK);
            return;
        }
        m_folder = folder;
        EndDialog(IDOK);
    }

private:
    // A file dialog opened on the entered folder and asking for the missing file; the folder of the
    // file picked goes into the edit field.
    void Browse() {
        char file[MAX_PATH] = {};
        snprintf(file, sizeof file, "%s", m_fileName.c_str());
        std::string folder = GetDlgItemText(IDC_INSERT_DISK_FOLDER);
        // The filter has two pairs, the file's own name and "*.*", each as description then
        // pattern, ended by a double null.
        std::string filter = m_fileName + std::string(1, '\0') + m_fileName + std::string(1, '\0') +
                             "*.*" + std::string(1, '\0') + "*.*" + std::string(2, '\0');
        OPENFILENAMEA ofn = {};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = m_hWnd;
        ofn.lpstrFilter = filter.c_str();
        ofn.lpstrFile = file;
        ofn.nMaxFile = sizeof file;
        ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
        // OFN_NOCHANGEDIR keeps the dialog from changing the process's current directory.
        ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
        if (!GetOpenFileNameA(&ofn)) return;
        std::string picked = file;
        size_t cut = picked.find_last_of("\\/");
        // The trailing separator is kept, so "D:\disk1\A.CAB" gives "D:\disk1\"; a pick with no
        // separator leaves the field unchanged.
        if (cut != std::string::npos) SetDlgItemText(IDC_INSERT_DISK_FOLDER, picked.substr(0, cut + 1));
    }
};

}  // namespace

bool AskForSource(HWND owner, const std::string& fileName, std::string* folder) {
    // folder must not be null; it is read as the starting folder and written only when OK closes
    // the prompt.
    CInsertDiskDialog dialog(fileName, *folder);
    if (dialog.DoModal(owner) != IDOK) return false;
    *folder = dialog.m_folder;
    return true;
}
