#pragma once
// Identifiers of the engine's dialog templates, controls and strings. Each part of the engine keeps
// its identifiers in a block of its own.

// ---- Exports, step chain, warning dialog, done and quit steps ------------------------------------
// Dialog templates (a step is named by its template).
#define IDD_WELCOME_STEP            102
#define IDD_READ_PROFILE_STEP       114   // the read step has no page of its own: it shows the wait page
#define IDD_DONE_STEP               115
#define IDD_QUIT_STEP               116
#define IDD_COPY_FILES_STEP         108   // shows the wait page with its progress
#define IDD_CHECK_ENVIRONMENT_STEP  1537
#define IDD_WARNING_DIALOG          1544
#define IDD_WAIT_PAGE               1555
#define IDD_UPDATE_STEP             1559

// Controls of the step pages.
#define IDC_STEP_TEXT               1001   // explanation of the quit page
#define IDC_WELCOME_BITMAP          1028
#define IDC_STATUS                  1301   // status line of the wait and done pages
#define IDC_PROGRESS_TEXT           1302   // "%s (%d%%)" of the copy step
#define IDC_PROGRESS_BAR            1303

// Controls of the warning dialog.
#define IDC_WARNING_ICON            118
#define IDC_WARNING_MORE            119
#define IDC_WARNING_FRAME           123    // the visible part while the dialog is small
#define IDC_WARNING_MESSAGE         124
#define IDC_WARNING_DETAIL          144    // "%d.%d (%s)": message, error code, error class
#define IDC_WARNING_TITLE           146    // the error's title
#define IDC_WARNING_DESCRIPTION     152    // the error's description

#define IDB_WELCOME                 179

// Strings.
#define IDS_SETUP_CANNOT_CONTINUE   19
#define IDS_REMOVING_FILES          22
#define IDS_QUERY_CANCEL            23
#define IDS_CONTINUE_OPERATION      32
#define IDS_CANCEL_OPERATION        33
#define IDS_PRODUCT_NAME_DEFAULT    38
#define IDS_CLEANING_REGISTRY       39
#define IDS_INITIALIZING            55
#define IDS_COPYING_FILES           57
#define IDS_INSTALLATION_COMPLETED  58
#define IDS_READING_INFORMATION     65
#define IDS_OPEN_ICF_FAILED         78
#define IDS_PRODUCT_DISPLAY_NAME    9000
#define IDS_NEEDS_ADMINISTRATOR     10026
#define IDS_NOT_CONFIGURED          10053

// ---- Installation of the pack's sources: the insert-disk prompt and the profile's messages ----
#define IDD_INSERT_DISK          1548
#define IDC_INSERT_DISK_MESSAGE  2501
#define IDC_INSERT_DISK_FOLDER   2502
#define IDC_INSERT_DISK_BROWSE   2503
#define IDS_INSERT_DISK_MESSAGE  2510
#define IDS_INSERT_DISK_TITLE    2511

// ---- Service and registry step, service restarts ------------------------------------------------
#define IDS_STARTING_SERVICE        53
#define IDS_UPDATING_REGISTRIES     56
// Service display names; the update step shows the same names when it stops the services.
#define IDS_DBA_RPC_SERVER          64
#define IDS_DISCOVERY_SERVICE       69
#define IDS_UNIVERSAL_AGENT         70
#define IDS_DBA_REMOTE_SERVICE      75
#define IDS_JOB_ENGINE              57361
#define IDS_TAPE_ENGINE             57362
#define IDS_DATABASE_ENGINE         57363
#define IDS_MESSAGE_ENGINE          57364
#define IDS_DOMAIN_SERVER           60100
#define IDS_SERVICE_CONTROLLER      60101
#define IDS_RPC_SERVER              60102
#define IDS_SAN_TOPOLOGY            60103

// ---- Environment check and update step ----------------------------------------------------------
#define IDC_CONDITIONS              1029   // the unmet conditions on the "Update Conditions" page
#define IDD_BACKINT_FOLDER          1536   // "SAP Oracle": where is BACKINT?
#define IDS_STOPPING_SERVICE        54
#define IDS_BACKINT_NOT_THERE       29
#define IDS_CONDITION_NOT_INSTALLED 68
#define IDS_NO_UPDATE_INFORMATION   72
#define IDS_WRONG_SERVICE_PACK      73
#define IDS_STOP_SNMP_QUESTION      74
#define IDS_DAMAGED_SQL_KEYS        76
#define IDS_STOP_ORACLE_SERVICES    60104
#define IDS_CHECKING_PACK           60105   // the wait page while the pack is checked
#define IDS_PACK_NOT_SOUND          60106   // the quit page of a run refused for its pack
#define IDC_BACKINT_TEXT            1540
#define IDC_BACKINT_NAME            1541   // file name: a placeholder name, or a folder typed in
#define IDC_BACKINT_PATH            1542   // the current folder
#define IDC_BACKINT_FOLDERS         1543
#define IDC_BACKINT_TYPES           1545
#define IDC_BACKINT_DRIVES          1546

// ---- Removing a patch: the uninstall steps ------------------------------------------------------
#define IDD_UNINSTALL_WELCOME_STEP  1545
#define IDD_UNINSTALL_DONE_STEP     1547
#define IDD_REMOVE_FILES_STEP       1558
#define IDD_UNINSTALL_QUIT_STEP     4309
#define IDC_RESTART_NOW             1002
#define IDC_RESTART_LATER           1003
#define IDC_REMOVE_ANIMATION        1304
#define IDC_REMOVING_FILE           1305
#define IDB_UNINSTALL               165
