#pragma once
// Resource numbers of update.exe (dialogs, controls, strings).

#define IDR_MAINFRAME 128             // application icon

#define IDD_WAIT_CREATE 162           // wait window of the unattended road
#define IDD_IE5_NOT_FOUND 163         // notice: the browser is too old, run without the wizard
#define IDC_WAIT_TEXT 1077
#define IDC_IE5_TEXT 1078
#define IDC_MODIFY_ICF 3

#define IDS_APP_TITLE 57344           // caption of the program's message boxes
#define IDS_FAILED_TO_OPEN 57639
#define IDS_SECOND_INSTANCE 61205
#define IDS_CANNOT_FIND_FILE 61288
#define IDS_REBOOT_QUESTION 61315
#define IDS_NOT_ADMINISTRATOR 61316
#define IDS_CLEANUP_AT_REBOOT 61318
#define IDS_INSTALL_CAPTION 61332
#define IDS_PROGRAM_MISSING 61356
#define IDS_NOW_UPDATING 61370
#define IDS_UPDATE_ERROR 61371
#define IDS_NO_PRODUCT_TITLE 61372
#define IDS_NOTHING_TO_UPDATE 61375
#define IDS_PLEASE_WAIT 61378
#define IDS_IE5_NOTICE 61379
#define IDS_SETUP_SUCCEEDED 61380
#define IDS_SETUP_FAILED 61381
#define IDS_NO_PRODUCT_GROUP 61382
#define IDS_USAGE 61400               // update.exe /?: the switches
