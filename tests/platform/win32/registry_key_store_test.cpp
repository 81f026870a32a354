// The settings store on the real registry: LoadSettings and SaveSettings through the registry
// key store, each test below a key of its own under HKEY_CURRENT_USER.
#include "platform/win32/registry_key_store.h"

#include <windows.h>
// After <windows.h>, which they need.
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/error.h"
#include "setup/settings_store.h"
#include "setup/stored_settings.h"

namespace rimglow::platform::win32 {
namespace {

// GoogleTest's fixtures reserve the name Setup (to catch a misspelt SetUp).
using SetupModel = rimglow::setup::Setup;
using Bytes = std::vector<std::uint8_t>;

struct RegValue {
    std::string name;
    DWORD type = 0;
    Bytes data;
    friend bool operator==(const RegValue&, const RegValue&) = default;
};

void PrintTo(const RegValue& v, std::ostream* os) {
    *os << '"' << v.name << "\" type " << v.type << " [";
    for (const auto b : v.data) {
        *os << ' ' << int{b};
    }
    *os << " ]";
}

Bytes dword(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

Bytes sz(const std::string& text) {
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// The eighteen stored values as the controls show them, then the two switches.
std::vector<std::string> snapshot(const SetupModel& s) {
    auto flag = [](const setup::CheckBox& box) { return std::string(box.checked ? "1" : "0"); };
    return {
        std::to_string(s.sliderr.position()),
        std::to_string(s.sliderg.position()),
        std::to_string(s.sliderb.position()),
        std::to_string(s.sliderbrightness.position()),
        std::to_string(s.slidersaturation.position()),
        std::to_string(s.sliderluminance.position()),
        s.compensate43edit.text(),
        s.pixeloffsetedit.text(),
        s.ambiareaedit.text(),
        s.MaxSaturation.text(),
        s.fadingspeededit.text(),
        s.timerintervaledit.text(),
        s.startaddressedit.text(),
        s.ipaddress.text,
        s.portaddress.text,
        flag(s.compensate43),
        flag(s.compensate169),
        flag(s.mergedcmd),
        flag(s.AutoSaturationCheck),
        flag(s.fadingcheck),
    };
}

// The stored values of a setup in which every value differs from its default, as written by
// hand, and how the controls show them.
const std::vector<RegValue> kOtherValues = {
    {"R", REG_DWORD, dword(10)},
    {"G", REG_DWORD, dword(20)},
    {"B", REG_DWORD, dword(30)},
    {"H", REG_DWORD, dword(40)},
    {"S", REG_DWORD, dword(50)},
    {"L", REG_DWORD, dword(60)},
    {"Pixels for compensation", REG_DWORD, dword(70)},
    {"Pixels from frame", REG_DWORD, dword(80)},
    {"Scanwidth", REG_DWORD, dword(90)},
    {"Maximum saturation", REG_DWORD, dword(500)},
    {"Blenddamping", REG_DWORD, dword(12)},
    {"Timer interval", REG_DWORD, dword(200)},
    {"Startchannel", REG_DWORD, dword(33)},
    {"IP Address", REG_SZ, sz("10.0.0.1")},
    {"IP Port", REG_DWORD, dword(1234)},
    {"Compensate 4:3 Video", REG_DWORD, dword(1)},
    {"Compensate 16:9 Video", REG_DWORD, dword(1)},
    {"Send merged messaged", REG_DWORD, dword(1)},
};
const std::vector<std::string> kOtherSnapshot = {
    "10", "20",  "30", "40",       "50",   "60", "70", "80", "90", "500",
    "12", "200", "33", "10.0.0.1", "1234", "1",  "1",  "1",  "1",  "1",
};

// The values a fresh setup is saved as, in the order of saving.
const std::vector<RegValue> kDefaultValues = {
    {"R", REG_DWORD, dword(0)},
    {"G", REG_DWORD, dword(0)},
    {"B", REG_DWORD, dword(0)},
    {"H", REG_DWORD, dword(0)},
    {"S", REG_DWORD, dword(384)},
    {"L", REG_DWORD, dword(128)},
    {"Pixels for compensation", REG_DWORD, dword(125)},
    {"Pixels from frame", REG_DWORD, dword(25)},
    {"Scanwidth", REG_DWORD, dword(50)},
    {"Maximum saturation", REG_DWORD, dword(400)},
    {"Blenddamping", REG_DWORD, dword(8)},
    {"Timer interval", REG_DWORD, dword(100)},
    {"Startchannel", REG_DWORD, dword(1)},
    {"IP Address", REG_SZ, sz("127.0.0.1")},
    {"IP Port", REG_DWORD, dword(10160)},
    {"Compensate 4:3 Video", REG_DWORD, dword(0)},
    {"Compensate 16:9 Video", REG_DWORD, dword(0)},
    {"Send merged messaged", REG_DWORD, dword(0)},
};

std::map<std::string, RegValue> byName(const std::vector<RegValue>& values) {
    std::map<std::string, RegValue> map;
    for (const auto& v : values) {
        map[v.name] = v;
    }
    return map;
}

std::size_t indexOf(const std::string& name) {
    for (std::size_t i = 0; i < kDefaultValues.size(); ++i) {
        if (kDefaultValues[i].name == name) {
            return i;
        }
    }
    return kDefaultValues.size();
}

// A key of the test's own below HKEY_CURRENT_USER\Software\Rimglow tests, serving as the
// store's root in place of HKEY_CURRENT_USER; deleted with everything in it at the end.
class RegistryStore : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        rootPath_ = std::string("Software\\Rimglow tests\\") + info->name() + "-" +
                    std::to_string(::GetCurrentProcessId());
        ::RegDeleteTreeA(HKEY_CURRENT_USER, rootPath_.c_str());
        ASSERT_EQ(
            ::RegCreateKeyExA(HKEY_CURRENT_USER, rootPath_.c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &root_, nullptr),
            ERROR_SUCCESS);
        store_ = std::make_unique<RegistryKeyStore>(root_, rootName());
    }
    void TearDown() override {
        store_.reset();
        ::RegCloseKey(root_);
        ::RegDeleteTreeA(HKEY_CURRENT_USER, rootPath_.c_str());
    }

    static constexpr const char* kKeyPath = "Software\\Orvanta\\VELDRIX\\Rimglow";

    // The full name of the test's root key, as the store's reports name it.
    std::string rootName() const { return "HKEY_CURRENT_USER\\" + rootPath_; }

    bool keyExists(const std::string& path) const {
        HKEY key = nullptr;
        if (::RegOpenKeyExA(root_, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return false;
        }
        ::RegCloseKey(key);
        return true;
    }

    // Every value of the store's key, by name (Wine enumerates values sorted by name, Windows
    // in the order of writing; the order of writing shows in the failed save's test).
    std::map<std::string, RegValue> storedValues() const {
        HKEY key = nullptr;
        std::map<std::string, RegValue> values;
        if (::RegOpenKeyExA(root_, kKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
            ADD_FAILURE() << "the key is missing";
            return values;
        }
        for (DWORD i = 0;; ++i) {
            char name[256];
            DWORD nameLength = sizeof name;
            BYTE data[1024];
            DWORD dataLength = sizeof data;
            DWORD type = 0;
            if (::RegEnumValueA(key, i, name, &nameLength, nullptr, &type, data, &dataLength) !=
                ERROR_SUCCESS) {
                break;
            }
            values[std::string(name, nameLength)] = {std::string(name, nameLength), type,
                                                     Bytes(data, data + dataLength)};
        }
        ::RegCloseKey(key);
        return values;
    }

    // Writes a value as a user with the registry editor would, past the program.
    void writeByHand(const RegValue& v) const {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExA(root_, kKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(::RegSetValueExA(key, v.name.c_str(), 0, v.type, v.data.data(),
                                   static_cast<DWORD>(v.data.size())),
                  ERROR_SUCCESS);
        ::RegCloseKey(key);
    }
    void writeByHand(const std::vector<RegValue>& values) const {
        for (const auto& v : values) {
            writeByHand(v);
        }
    }
    void clearKey() const { ::RegDeleteTreeA(root_, "Software"); }

    // The error text of a load or a save, or "" when it succeeds.
    std::string load(SetupModel& setup) {
        try {
            setup::LoadSettings(setup, *store_);
        } catch (const Error& error) {
            return error.what();
        }
        return {};
    }
    std::string save(const SetupModel& setup) {
        try {
            setup::SaveSettings(setup, *store_);
        } catch (const Error& error) {
            return error.what();
        }
        return {};
    }

    std::string rootPath_;
    HKEY root_ = nullptr;
    std::unique_ptr<RegistryKeyStore> store_;
};

TEST_F(RegistryStore, FirstRunCreatesTheEmptyPathAndLoadsNothing) {
    SetupModel setup;
    EXPECT_EQ(load(setup), "");
    EXPECT_TRUE(keyExists(kKeyPath));
    EXPECT_TRUE(storedValues().empty());
    EXPECT_EQ(snapshot(setup), snapshot(SetupModel{}));
}

TEST_F(RegistryStore, SaveWritesTheEighteenValuesInOrderWithTheirTypes) {
    EXPECT_EQ(save(SetupModel{}), "");
    EXPECT_EQ(storedValues(), byName(kDefaultValues));
}

TEST_F(RegistryStore, ValuesWrittenByHandLoadAndSaveBack) {
    writeByHand(kOtherValues);
    SetupModel setup;
    ASSERT_EQ(load(setup), "");
    EXPECT_EQ(snapshot(setup), kOtherSnapshot);
    clearKey();
    ASSERT_EQ(save(setup), "");
    EXPECT_EQ(storedValues(), byName(kOtherValues));
}

TEST_F(RegistryStore, OutOfRangeValuesAreClampedAndSavedBackClamped) {
    const struct {
        const char* name;
        std::int32_t stored;
        std::int32_t loaded;
    } cases[] = {
        {"Startchannel", 600, 497}, {"R", -5, 0},
        {"S", 1000, 512},           {"Blenddamping", 1, 2},
        {"Timer interval", 10, 25}, {"Timer interval", 40, 40},
        {"Scanwidth", 9, 10},       {"Pixels from frame", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.stored));
        clearKey();
        writeByHand({c.name, REG_DWORD, dword(c.stored)});
        SetupModel setup;
        ASSERT_EQ(load(setup), "");
        EXPECT_EQ(snapshot(setup)[indexOf(c.name)], std::to_string(c.loaded));
        ASSERT_EQ(save(setup), "");
        EXPECT_EQ(storedValues()[c.name], (RegValue{c.name, REG_DWORD, dword(c.loaded)}));
    }
}

TEST_F(RegistryStore, PortAndSwitchesLoadAsDesigned) {
    writeByHand(
        {{"IP Port", REG_DWORD, dword(70000)}, {"Compensate 4:3 Video", REG_DWORD, dword(2)}});
    SetupModel setup;
    ASSERT_EQ(load(setup), "");
    EXPECT_EQ(setup.portaddress.text, "70000");
    EXPECT_TRUE(setup.compensate43.checked);
    ASSERT_EQ(save(setup), "");
    EXPECT_EQ(storedValues()["IP Port"], (RegValue{"IP Port", REG_DWORD, dword(70000)}));
    EXPECT_EQ(storedValues()["Compensate 4:3 Video"],
              (RegValue{"Compensate 4:3 Video", REG_DWORD, dword(1)}));
}

TEST_F(RegistryStore, AValueOfAWrongTypeIsReportedAndCostsNoOtherValue) {
    const struct {
        RegValue value;
        std::string error;
    } cases[] = {
        {{"IP Address", REG_DWORD, dword(1)}, "Ungültiger Datentyp für 'IP Address'"},
        {{"IP Address", REG_BINARY, {0x31, 0}}, "Ungültiger Datentyp für 'IP Address'"},
        {{"Timer interval", REG_SZ, sz("40")}, "Ungültiger Datentyp für 'Timer interval'"},
        {{"Timer interval", REG_SZ, sz("1234")},  // five bytes with the zero
         "Fehler beim Holen der Daten für 'Timer interval'"},
        {{"R", REG_BINARY, {40}}, "Ungültiger Datentyp für 'R'"},
        {{"R", REG_BINARY, {40, 0, 0, 0}}, "Ungültiger Datentyp für 'R'"},
        {{"R", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 40}}, "Ungültiger Datentyp für 'R'"},
        {{"IP Port", REG_QWORD, {0xd2, 4, 0, 0, 0, 0, 0, 0}},
         "Fehler beim Holen der Daten für 'IP Port'"},
        {{"Send merged messaged", REG_MULTI_SZ, {0}},
         "Ungültiger Datentyp für 'Send merged messaged'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        clearKey();
        const std::size_t failing = indexOf(c.value.name);
        std::vector<RegValue> values = kOtherValues;
        values[failing] = c.value;
        writeByHand(values);
        SetupModel setup;
        EXPECT_EQ(load(setup), c.error);
        // The failing value keeps its default; every other stored value is loaded.
        std::vector<std::string> expected = kOtherSnapshot;
        expected[failing] = snapshot(SetupModel{})[failing];
        EXPECT_EQ(snapshot(setup), expected);
        // Closing writes them all back: the seventeen valid values as they were, the failing
        // one repaired with its default.
        ASSERT_EQ(save(setup), "");
        values[failing] = kDefaultValues[failing];
        EXPECT_EQ(storedValues(), byName(values));
    }
}

TEST_F(RegistryStore, AddressAsExpandableTextLoadsLiterally) {
    writeByHand({"IP Address", REG_EXPAND_SZ, sz("%HOST%")});
    SetupModel setup;
    ASSERT_EQ(load(setup), "");
    EXPECT_EQ(setup.ipaddress.text, "%HOST%");
}

TEST_F(RegistryStore, APortTextThatIsNoIntegerEndsTheSaveAfterFourteenValues) {
    writeByHand(kOtherValues);
    SetupModel setup;
    setup.sliderr.setPosition(7);
    setup.portaddress.text = "abc";
    const std::string error = save(setup);
    EXPECT_EQ(error, "'abc' ist kein gültiger Integerwert");
    EXPECT_EQ(reportText(error), "'abc' ist kein gültiger Integerwert.");
    std::vector<RegValue> expected = kDefaultValues;
    expected[0] = {"R", REG_DWORD, dword(7)};
    std::copy(kOtherValues.begin() + 14, kOtherValues.end(), expected.begin() + 14);
    EXPECT_EQ(storedValues(), byName(expected));
}

TEST_F(RegistryStore, ValuesItDoesNotKnowStayAsTheyAre) {
    const RegValue other{"Fenster links", REG_BINARY, {1, 2, 3}};
    writeByHand(other);
    ASSERT_EQ(save(SetupModel{}), "");
    const auto values = storedValues();
    EXPECT_EQ(values.size(), 19u);
    EXPECT_EQ(values.at(other.name), other);
}

TEST_F(RegistryStore, AddressTextsSurviveInTheAnsiCodePageOrElseInUtf16) {
    const struct {
        std::string text;  // UTF-8, as the window holds it
        bool ansi;         // whether the ANSI code page (1252 here) holds it
    } cases[] = {
        {"lamp.local", true},
        {"B\xc3\xbc"
         "ro-L\xc3\xa4mpchen",
         true},
        {"\xe7\x81\xaf.example", false},  // a CJK character: not in code page 1252
    };
    ASSERT_EQ(::GetACP(), 1252u) << "the cases assume the Western European code page";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SetupModel setup;
        setup.ipaddress.text = c.text;
        ASSERT_EQ(save(setup), "");
        const RegValue stored = storedValues()["IP Address"];
        EXPECT_EQ(stored.type, DWORD{REG_SZ});
        if (c.ansi) {
            // The A functions read back exactly the code page's bytes of the text.
            std::wstring wide(c.text.size(), L'\0');
            wide.resize(static_cast<std::size_t>(
                ::MultiByteToWideChar(CP_UTF8, 0, c.text.data(), static_cast<int>(c.text.size()),
                                      wide.data(), static_cast<int>(wide.size()))));
            std::string ansi(wide.size() * 2, '\0');
            ansi.resize(static_cast<std::size_t>(::WideCharToMultiByte(
                1252, 0, wide.data(), static_cast<int>(wide.size()), ansi.data(),
                static_cast<int>(ansi.size()), nullptr, nullptr)));
            EXPECT_EQ(stored.data, sz(ansi));
        }
        SetupModel loaded;
        ASSERT_EQ(load(loaded), "");
        EXPECT_EQ(loaded.ipaddress.text, c.text);
    }
}

TEST_F(RegistryStore, ALevelThatCannotBeCreatedIsReportedWithItsName) {
    // Below a volatile key only volatile keys can be made: the store's non-volatile
    // "Orvanta" is refused by the registry itself.
    HKEY software = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(root_, "Software", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                                nullptr, &software, nullptr),
              ERROR_SUCCESS);
    ::RegCloseKey(software);
    SetupModel setup;
    const std::string failure = "Erzeugung von Schlüssel Orvanta misslungen: '" + rootName() +
                                "\\Software\\Orvanta' kann nicht angelegt werden (unter einem "
                                "flüchtigen Schlüssel kann kein dauerhafter angelegt werden)";
    EXPECT_EQ(load(setup), failure);
    EXPECT_EQ(save(setup), failure);
    EXPECT_FALSE(keyExists("Software\\Orvanta"));
}

// Access lists for a key of the store: everyone may read it and no one may write; no one
// may do anything; everyone may do everything.
constexpr const char* kReadOnly = "D:P(A;;KR;;;WD)";
constexpr const char* kNoAccess = "D:P";
constexpr const char* kFullAccess = "D:P(A;;KA;;;WD)";

// Gives the key at path (below root) a protected access list. The owner may always change it.
void protectKey(HKEY root, const std::string& path, const char* accessList) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegOpenKeyExA(root, path.c_str(), 0, WRITE_DAC, &key), ERROR_SUCCESS);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorA(accessList, SDDL_REVISION_1,
                                                                       &descriptor, nullptr));
    EXPECT_EQ(::RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor), ERROR_SUCCESS);
    ::LocalFree(descriptor);
    ::RegCloseKey(key);
}

TEST_F(RegistryStore, AKeyThatCannotBeOpenedLoadsNothingAndItsSaveNamesKeyAndCause) {
    const struct {
        const char* level;
        const char* accessList;
        const char* name;
    } cases[] = {
        // the store's key, without write access
        {kKeyPath, kReadOnly, "Rimglow"},
        // a level above it, without any access
        {"Software\\Orvanta\\VELDRIX", kNoAccess, "VELDRIX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.level) + " " + c.accessList);
        clearKey();
        writeByHand(kOtherValues);
        protectKey(root_, c.level, c.accessList);
        SetupModel setup;
        EXPECT_EQ(load(setup), "");
        EXPECT_EQ(snapshot(setup), snapshot(SetupModel{})) << "nothing is loaded";
        setup.sliderr.setPosition(7);
        EXPECT_EQ(save(setup), std::string("Öffnen von Schlüssel ") + c.name + " misslungen: '" +
                                   rootName() + "\\" + c.level +
                                   "' kann nicht geöffnet werden (keine Berechtigung)");
        protectKey(root_, c.level, kFullAccess);
        EXPECT_EQ(storedValues(), byName(kOtherValues)) << "nothing is written";
    }
}

// The real store, with one hook: right after the store's key is opened for the operation,
// someone else deletes it (a second program, the user in the registry editor).
class KeyDeletedAfterOpening final : public setup::KeyStore {
  public:
    KeyDeletedAfterOpening(setup::KeyStore& real, HKEY root) : real_(real), root_(root) {}
    std::unique_ptr<setup::Key> openUserKey(std::string_view name) override {
        return std::make_unique<Level>(real_.openUserKey(name), root_, std::string(name));
    }

  private:
    class Level final : public setup::Key {
      public:
        Level(std::unique_ptr<setup::Key> real, HKEY root, std::string path)
            : real_(std::move(real)), root_(root), path_(std::move(path)) {}
        bool hasSubkey(std::string_view n) override { return real_->hasSubkey(n); }
        void createSubkey(std::string_view n) override { real_->createSubkey(n); }
        std::unique_ptr<setup::Key> openSubkey(std::string_view n) override {
            auto sub =
                std::make_unique<Level>(real_->openSubkey(n), root_, path_ + "\\" + std::string(n));
            if (n == "Rimglow") {
                ::RegDeleteTreeA(root_, sub->path_.c_str());
            }
            return sub;
        }
        std::optional<setup::StoredValue> query(std::string_view n) override {
            return real_->query(n);
        }
        void set(std::string_view n, const setup::StoredValue& v) override { real_->set(n, v); }

      private:
        std::unique_ptr<setup::Key> real_;
        HKEY root_;
        std::string path_;
    };

    setup::KeyStore& real_;
    HKEY root_;
};

TEST_F(RegistryStore, AValueThatCannotBeWrittenIsReportedWithItsName) {
    KeyDeletedAfterOpening store(*store_, root_);
    try {
        setup::SaveSettings(SetupModel{}, store);
        FAIL() << "the save went through";
    } catch (const setup::StoreFailure& error) {
        // The designed text first, then the key and the cause.
        EXPECT_EQ(std::string(error.what()),
                  "Fehler beim Setzen der Daten für 'R': '" + rootName() +
                      "\\Software\\Orvanta\\VELDRIX\\Rimglow' kann nicht geschrieben werden (der "
                      "Schlüssel wurde gelöscht)");
    }
}

TEST(RegistryKeyStore, TheProgramsStoreIsTheUsersKey) {
    // The default root is HKEY_CURRENT_USER: the store opens Software there, which exists.
    RegistryKeyStore store;
    const std::unique_ptr<setup::Key> software = store.openUserKey("Software");
    ASSERT_NE(software, nullptr);
    EXPECT_TRUE(software->hasSubkey("Microsoft"));
}

}  // namespace
}  // namespace rimglow::platform::win32
