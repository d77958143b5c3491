// The settings record: construction from a host's setup information record built byte by byte, the
// component masks and their setters, the paths and the disk space estimate.
#include "tackle/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Copies the text together with its terminator and writes nothing past it. The caller must keep
// the text shorter than its field.
void PutText(tagSETUP_INFO& info, size_t offset, const char* text) {
    std::memcpy(info.bytes + offset, text, std::strlen(text) + 1);
}

// Stores the value low byte first, which is the order in which the settings are expected to read
// four-byte fields.
void PutInt(tagSETUP_INFO& info, size_t offset, uint32_t value) {
    info.bytes[offset] = value & 0xFF;
    info.bytes[offset + 1] = value >> 8 & 0xFF;
    info.bytes[offset + 2] = value >> 16 & 0xFF;
    info.bytes[offset + 3] = value >> 24;
}

// A record whose unused bytes are all 0xEE, so a field read at a wrong offset shows.
tagSETUP_INFO HostRecord() {
    // The offsets follow from the field sizes. Product name is at 0 (256 bytes); profile 256,
    // trace file 517, source path 778, batch file 1039 and MIF file 1300 take 261 bytes each.
    // Program group is at 1561 (256) and log file at 1817 (261), so the text ends at 2078 and the
    // integers start at 2080.
    tagSETUP_INFO info;
    std::memset(info.bytes, 0xEE, sizeof info.bytes);
    PutText(info, 0, "Lumora Backup - Enterprise Edition");
    PutText(info, 256, "C:\\sp\\setup.prf");
    PutText(info, 517, "C:\\trace.txt");
    PutText(info, 778, "D:\\SP\\NTSERVER\\");
    PutText(info, 1039, "D:\\SP\\update.icf");
    PutText(info, 1300, "C:\\status.mif");
    PutText(info, 1561, "Lumora Backup");
    PutText(info, 1817, "C:\\setup.log");
    // The integers at 2080 to 2100 are product type, ignore errors, trace, batch, MIF and
    // configuration only, four bytes apart. Copy-only mode sits apart at 2376.
    PutInt(info, 2080, 133);
    PutInt(info, 2084, 1);
    PutInt(info, 2088, 0);
    PutInt(info, 2092, 1);
    PutInt(info, 2096, 1);
    PutInt(info, 2100, 0);
    PutInt(info, 2376, 1);
    return info;
}

TEST(Settings, TakesTheHostRecordAtItsOffsets) {
    const tagSETUP_INFO info = HostRecord();
    // The uninstall flag comes from the second argument, not from the record.
    CSettings settings(&info, 1);
    EXPECT_EQ(settings.Uninstall(), 1);
    EXPECT_STREQ(settings.ProductName(), "Lumora Backup - Enterprise Edition");
    EXPECT_STREQ(settings.ProductShortName(), "Lumora Backup");
    // Short name and edition are split out of the product name. The test in which only the product
    // name is written shows this.
    EXPECT_STREQ(settings.EditionName(), "Enterprise Edition");
    EXPECT_STREQ(settings.Profile(), "C:\\sp\\setup.prf");
    EXPECT_STREQ(settings.TraceFile(), "C:\\trace.txt");
    EXPECT_STREQ(settings.SourcePath(), "D:\\SP\\NTSERVER\\");
    EXPECT_STREQ(settings.BatchFile(), "D:\\SP\\update.icf");
    EXPECT_STREQ(settings.MIFFile(), "C:\\status.mif");
    EXPECT_STREQ(settings.ProgramGroupName(), "Lumora Backup");
    EXPECT_STREQ(settings.LogFile(), "C:\\setup.log");
    EXPECT_EQ(settings.ProductType(), 133);
    EXPECT_EQ(settings.IgnoreErrors(), 1);
    EXPECT_EQ(settings.Trace(), 0);
    EXPECT_EQ(settings.BatchOperation(), 1);
    EXPECT_EQ(settings.MIF(), 1);
    EXPECT_EQ(settings.ConfigurationOnly(), 0);
    EXPECT_EQ(settings.IsCopyOnlyMode(), 1);
    // Not from the record.
    EXPECT_EQ(settings.RemoteSetup(), 0);
    EXPECT_STREQ(settings.RemoteHostServer(), "");
    EXPECT_EQ(settings.CustomSetup(), 0);
    EXPECT_EQ(settings.Aborted(), 0);
    EXPECT_EQ(settings.ComponentMask(), 0u);
    // The database mask starts at 2, and InstallDBType reports the same 2.
    EXPECT_EQ(settings.DatabaseMask(), 2u);
    EXPECT_EQ(settings.InstallDBType(), 2u);

    // Each flag on its own, and a negative product type.
    const size_t flags[] = {2084, 2088, 2092, 2096, 2100, 2376};
    for (size_t on : flags) {
        tagSETUP_INFO record;
        // All four bytes 0xFF must read back as -1, so the product type is read as a signed 32-bit
        // value.
        PutInt(record, 2080, 0xFFFFFFFF);
        // Only one flag is set per pass. The other five are expected to read 0, as is uninstall,
        // since the argument here is 0.
        PutInt(record, on, 1);
        CSettings one(&record, 0);
        EXPECT_EQ(one.ProductType(), -1);
        EXPECT_EQ(one.IgnoreErrors(), on == 2084 ? 1 : 0) << on;
        EXPECT_EQ(one.Trace(), on == 2088 ? 1 : 0) << on;
        EXPECT_EQ(one.BatchOperation(), on == 2092 ? 1 : 0) << on;
        EXPECT_EQ(one.MIF(), on == 2096 ? 1 : 0) << on;
        EXPECT_EQ(one.ConfigurationOnly(), on == 2100 ? 1 : 0) << on;
        EXPECT_EQ(one.IsCopyOnlyMode(), on == 2376 ? 1 : 0) << on;
        EXPECT_EQ(one.Uninstall(), 0);
    }
}

TEST(Settings, TextFieldsEndAtTheirTerminatorOrTheirSize) {
    tagSETUP_INFO info;
    std::memset(info.bytes, 'x', sizeof info.bytes);   // no terminator anywhere
    CSettings settings(&info, 0);
    // With no terminator anywhere, each getter still stops at its field size: 256 for product name
    // and program group, 261 for the paths. The settings must therefore end each copy themselves.
    EXPECT_EQ(std::string(settings.ProductName()), std::string(256, 'x'));
    EXPECT_EQ(std::string(settings.Profile()), std::string(261, 'x'));
    EXPECT_EQ(std::string(settings.LogFile()), std::string(261, 'x'));
    EXPECT_EQ(std::string(settings.ProgramGroupName()), std::string(256, 'x'));

    // The record's own writer cuts a long text to leave room for its terminator.
    tagSETUP_INFO written;
    std::memset(written.bytes, 0xEE, sizeof written.bytes);
    // A 300-character text in the 261-byte profile field keeps 260 characters, and the terminator
    // lands at 256 + 260 = 516.
    written.SetText(tagSETUP_INFO::kProfile, std::string(300, 'p'));
    written.SetText(tagSETUP_INFO::kTraceFile, "t");
    // SetInt writes exactly four bytes, low byte first, so byte 2084 keeps its 0xEE.
    written.SetInt(tagSETUP_INFO::kProductTypeOffset, 105);
    EXPECT_EQ(written.Text(tagSETUP_INFO::kProfile), std::string(260, 'p'));
    EXPECT_EQ(written.bytes[256 + 260], 0);
    EXPECT_EQ(written.bytes[517 + 1], 0);   // the rest of the field is cleared
    EXPECT_EQ(written.bytes[517 + 260], 0);
    EXPECT_EQ(written.bytes[778], 0xEE);    // the next field is untouched
    EXPECT_EQ(written.bytes[2080], 105);
    EXPECT_EQ(written.Int(tagSETUP_INFO::kProductTypeOffset), 105);
    EXPECT_EQ(written.bytes[2084], 0xEE);
}

TEST(Settings, SplitsTheProductNameAtTheFirstDash) {
    const struct {
        const char* name;
        const char* shortName;
        const char* edition;
    } cases[] = {
        {"Lumora Backup", "Lumora Backup", ""},
        {"Lumora - Server - NT", "Lumora", "Server - NT"},
        {"Lumora-Server", "Lumora-Server", ""},
        {"Lumora - ", "Lumora", ""},
        {" - Edition", "", "Edition"},
        {"", "", ""},
    };
    // The cases split only at a dash with a blank on each side. "Lumora-Server" stays whole,
    // "Lumora - Server - NT" splits at the first such dash only, and an empty side gives an empty
    // string.
    for (const auto& c : cases) {
        tagSETUP_INFO info;
        info.SetText(tagSETUP_INFO::kProductName, c.name);
        CSettings settings(&info, 0);
        EXPECT_STREQ(settings.ProductShortName(), c.shortName) << c.name;
        EXPECT_STREQ(settings.EditionName(), c.edition) << c.name;
    }
}

TEST(Settings, DefaultsAndANullRecord) {
    // A default object and one built from a null record must give the same defaults. Only the
    // uninstall flag still follows the argument.
    for (const CSettings& settings : {CSettings(), CSettings(nullptr, 1)}) {
        EXPECT_STREQ(settings.ProductName(), "");
        EXPECT_STREQ(settings.NorvalePath(), "");
        EXPECT_EQ(settings.ProductType(), 0);
        EXPECT_EQ(settings.ComponentMask(), 0u);
        EXPECT_EQ(settings.InstallRAIMA(), 1);   // database mask 2
        EXPECT_EQ(settings.InstallSQL(), 0);
        EXPECT_EQ(settings.InstallDBType(), 2u);
        // Express setup reads as the opposite of custom setup, which starts at 0.
        EXPECT_EQ(settings.ExpressSetup(), 1);
        EXPECT_EQ(settings.NewNorvaleInstall(), 1);   // no server exists
        EXPECT_EQ(settings.NewAlertInstall(), 1);
        EXPECT_EQ(settings.DiskSpaceNeeded(), 0);
    }
    EXPECT_EQ(CSettings(nullptr, 1).Uninstall(), 1);
}

TEST(Settings, ComponentSettersAddAndRemoveTheirBits) {
    using Setter = void (CSettings::*)(int);
    // Each setter is called through a pointer: first with 1 on an empty mask, then with 0 on a
    // full mask. The bits are manager 0x1, server 0x2, admin 0x4, alert 0x8 and antivirus 0x40.
    // UninstallNorvale covers 0x7, and UninstallAlert uses the alert bit.
    const struct {
        const char* name;
        Setter setter;
        unsigned long added;     // from an empty mask
        unsigned long removed;   // from a full mask, as far as that mask has the bits
    } cases[] = {
        {"manager", &CSettings::InstallManager, 0x1, 0x7E},
        {"server", &CSettings::InstallServer, 0x6, 0x7D},   // adds the admin, removes only itself
        {"admin", &CSettings::InstallAdmin, 0x4, 0x7B},
        {"alert", &CSettings::InstallAlert, 0x8, 0x77},
        {"antivirus", &CSettings::InstallAV, 0x40, 0x3F},
        {"HSM (not available)", &CSettings::InstallHSM, 0x0, 0x6F},
        {"NMX (not available)", &CSettings::InstallNMX, 0x0, 0x5F},
        {"uninstall server", &CSettings::UninstallNorvale, 0x7, 0x78},
        {"uninstall alert", &CSettings::UninstallAlert, 0x8, 0x77},
    };
    for (const auto& c : cases) {
        CSettings settings;
        (settings.*c.setter)(1);
        EXPECT_EQ(settings.ComponentMask(), c.added) << c.name;
        for (Setter all : {Setter(&CSettings::InstallManager), Setter(&CSettings::InstallServer),
                           Setter(&CSettings::InstallAdmin), Setter(&CSettings::InstallAlert),
                           Setter(&CSettings::InstallAV)})
            (settings.*all)(1);
        settings.UninstallNorvale(1);
        // Everything but HSM and NMX, which can't be added while they are not available.
        const unsigned long full = settings.ComponentMask();
        // The full mask is 0x1 | 0x2 | 0x4 | 0x8 | 0x40 = 0x4F.
        EXPECT_EQ(full, 0x4Fu);
        (settings.*c.setter)(0);
        // The expected mask is the removal mask cut to the bits present. For the server, 0x7D &
        // 0x4F = 0x4D: only bit 0x2 goes and the admin bit stays.
        EXPECT_EQ(settings.ComponentMask(), c.removed & full) << c.name;
    }

    const struct {
        const char* name;
        Setter setter;
        unsigned long bit;
    } databases[] = {
        {"SQL", &CSettings::InstallSQL, 0x1},
        {"uninstall SQL", &CSettings::UninstallSQL, 0x1},
        {"RAIMA", &CSettings::InstallRAIMA, 0x2},
    };
    // SQL and uninstall SQL share bit 0x1, and RAIMA is 0x2, starting from the mask 2. So
    // InstallSQL(1) gives 3 and InstallSQL(0) gives 2, while InstallRAIMA(0) gives 0. No case
    // touches the component mask.
    for (const auto& d : databases) {
        CSettings settings;
        (settings.*d.setter)(1);
        EXPECT_EQ(settings.DatabaseMask(), 2u | d.bit) << d.name;
        (settings.*d.setter)(0);
        EXPECT_EQ(settings.DatabaseMask(), 2u & ~d.bit) << d.name;
        EXPECT_EQ(settings.ComponentMask(), 0u) << d.name;
    }
}

TEST(Settings, QueriesReadTheMasks) {
    CSettings settings;
    settings.InstallManager(1);
    settings.InstallAdmin(1);
    // InstallNorvale already reads 1 with only manager and admin set (0x5), while UninstallNorvale
    // needs all of 0x7.
    EXPECT_EQ(settings.InstallNorvale(), 1);
    EXPECT_EQ(settings.UninstallNorvale(), 0);   // needs all three
    EXPECT_EQ(settings.InstallServer(), 0);
    settings.InstallServer(1);
    EXPECT_EQ(settings.UninstallNorvale(), 1);
    EXPECT_EQ(settings.InstallAlert(), 0);
    EXPECT_EQ(settings.UninstallAlert(), 0);
    settings.UninstallAlert(1);
    // Alert and uninstall alert read the same bit 0x8, so setting one turns both on.
    EXPECT_EQ(settings.InstallAlert(), 1);
    EXPECT_EQ(settings.UninstallAlert(), 1);
    settings.UninstallNorvale(0);
    EXPECT_EQ(settings.InstallNorvale(), 0);
    // UninstallNorvale(0) clears 0x7, which leaves only the alert bit.
    EXPECT_EQ(settings.ComponentMask(), CSettings::INSTALL_ALERT);

    settings.InstallRAIMA(0);
    settings.InstallSQL(1);
    EXPECT_EQ(settings.InstallSQL(), 1);
    // InstallSQL and UninstallSQL both read bit 0x1 of the database mask, and InstallRAIMA(0) has
    // cleared 0x2.
    EXPECT_EQ(settings.UninstallSQL(), 1);
    EXPECT_EQ(settings.InstallRAIMA(), 0);
}

TEST(Settings, ExpressSetupSelectsTheServerComponents) {
    CSettings settings;
    // Turning custom setup on leaves the component mask empty. Turning it off again fills in the
    // express selection.
    settings.CustomSetup(1);
    EXPECT_EQ(settings.CustomSetup(), 1);
    EXPECT_EQ(settings.ExpressSetup(), 0);
    EXPECT_EQ(settings.ComponentMask(), 0u);
    settings.CustomSetup(0);
    EXPECT_EQ(settings.ExpressSetup(), 1);
    // Without HSM and NMX available: server, admin, manager and alert.
    EXPECT_EQ(settings.ComponentMask(), 0xFu);
}

TEST(Settings, DiskSpaceNeeded) {
    const struct {
        unsigned long mask;
        int kilobytes;
    } cases[] = {
        {0x0, 0},
        {0x8, 11800},
        {0x1, 22800},
        {0x2, 22100},
        {0x4, 10500},
        {0xF, 9800 + 13000 + 12300 + 700 + 2000},
        {0x40, 9800},   // antivirus alone adds nothing to the base
    };
    // Any non-empty mask costs a base of 9800 KB. On top come manager 13000, server 12300, admin
    // 700 and alert 2000, while antivirus adds nothing. For example, alert alone is 9800 + 2000 =
    // 11800, and all four give 37800.
    for (const auto& c : cases) {
        CSettings settings;
        if (c.mask & 0x1) settings.InstallManager(1);
        if (c.mask & 0x2) {
            settings.InstallServer(1);
            // InstallServer also turns admin on, so admin is taken off again when the case wants
            // the server alone.
            if (!(c.mask & 0x4)) settings.InstallAdmin(0);
        }
        if (c.mask & 0x4) settings.InstallAdmin(1);
        if (c.mask & 0x8) settings.InstallAlert(1);
        if (c.mask & 0x40) settings.InstallAV(1);
        // ASSERT ends the case if the setters built a different mask, since the space figure would
        // then be checked for the wrong components.
        ASSERT_EQ(settings.ComponentMask(), c.mask);
        EXPECT_EQ(settings.DiskSpaceNeeded(), c.kilobytes) << std::hex << c.mask;
    }
}

TEST(Settings, SettersStoreAndPathsEndInOneBackSlash) {
    CSettings settings;
    // Paths keep exactly one trailing backslash: extra ones are dropped and a missing one is
    // added. An empty or null path stays empty.
    settings.NorvalePath("C:\\Program Files\\Lumora\\\\");
    settings.AlertPath("C:\\Alert");
    settings.ClientAgentPath("");
    EXPECT_STREQ(settings.NorvalePath(), "C:\\Program Files\\Lumora\\");
    EXPECT_STREQ(settings.AlertPath(), "C:\\Alert\\");
    EXPECT_STREQ(settings.ClientAgentPath(), "");
    settings.ClientAgentPath(nullptr);
    EXPECT_STREQ(settings.ClientAgentPath(), "");
    // Setting the server path does not turn NewNorvaleInstall off.
    EXPECT_EQ(settings.NewNorvaleInstall(), 1);

    settings.Reboot(1);
    settings.ProductType(62);
    settings.ProductSubType(3);
    settings.RegisteredUser("Jo");
    settings.RegisteredCompany("Doe Ltd");
    settings.OverwriteDB(1);
    settings.ReplaceAlert(1);
    settings.DeleteQueue(1);
    settings.SystemAccountServer("SRV");
    settings.SystemAccountDomain("DOM");
    settings.SystemAccountName("svc");
    settings.SystemAccountPassword("pw");
    settings.AutoStartServices(1);
    settings.InstallDBType(7);
    settings.Abort();
    settings.InstallAlert(1);

    // A copy and an assigned object carry every field.
    CSettings copy(settings);
    CSettings assigned;
    assigned = settings;
    for (const CSettings* s : {&settings, &copy, &assigned}) {
        EXPECT_EQ(s->Reboot(), 1);
        EXPECT_EQ(s->ProductType(), 62);
        EXPECT_EQ(s->ProductSubType(), 3);
        EXPECT_STREQ(s->RegisteredUser(), "Jo");
        EXPECT_STREQ(s->RegisteredCompany(), "Doe Ltd");
        EXPECT_EQ(s->OverwriteDB(), 1);
        EXPECT_EQ(s->ReplaceAlert(), 1);
        EXPECT_EQ(s->DeleteQueue(), 1);
        EXPECT_STREQ(s->SystemAccountServer(), "SRV");
        EXPECT_STREQ(s->SystemAccountDomain(), "DOM");
        EXPECT_STREQ(s->SystemAccountName(), "svc");
        EXPECT_STREQ(s->SystemAccountPassword(), "pw");
        EXPECT_EQ(s->AutoStartServices(), 1);
        EXPECT_EQ(s->InstallDBType(), 7u);
        // Abort() sets the flag that Aborted() reports, and it travels with copies like the
        // others.
        EXPECT_EQ(s->Aborted(), 1);
        EXPECT_EQ(s->ComponentMask(), CSettings::INSTALL_ALERT);
        EXPECT_STREQ(s->NorvalePath(), "C:\\Program Files\\Lumora\\");
    }
    settings.Reboot(0);
    EXPECT_EQ(settings.Reboot(), 0);
    // The copy keeps its own fields, so a later change to the original does not reach it.
    EXPECT_EQ(copy.Reboot(), 1);
}

}  // namespace
