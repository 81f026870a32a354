// The settings store on the real registry: LoadSettings and SaveSettings through the registry
// key store, each test below a key of its own under HKEY_CURRENT_USER. The key store's
// contract runs here against the registry.
#include "platform/win32/registry_key_store.h"

#include <windows.h>
// After <windows.h>, which they need.
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "registry_values.h"
#include "setup/key_store_contract.h"
#include "setup/settings_store.h"
#include "setup/stored_settings.h"

namespace rimglow::test {

using setup::StoredValue;

std::map<std::string, StoredValue> byName(const std::vector<NamedValue>& values) {
    std::map<std::string, StoredValue> map;
    for (const auto& v : values) {
        map[v.name] = v.value;
    }
    return map;
}

// The settings store's key below a key of the test's own under
// HKEY_CURRENT_USER\Software\Rimglow tests, which serves as the store's root in place of
// HKEY_CURRENT_USER; deleted with everything in it at the end.
class RegistryDriver {
  public:
    static constexpr const char* kKeyPath = "Software\\Orvanta\\VELDRIX\\Rimglow";

    RegistryDriver() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        rootPath_ = std::string("Software\\Rimglow tests\\") + info->name() + "-" +
                    std::to_string(::GetCurrentProcessId());
        ::RegDeleteTreeA(HKEY_CURRENT_USER, rootPath_.c_str());
        EXPECT_EQ(
            ::RegCreateKeyExA(HKEY_CURRENT_USER, rootPath_.c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &root_, nullptr),
            ERROR_SUCCESS);
        store_ = std::make_unique<platform::win32::RegistryKeyStore>(root_, rootName());
    }
    ~RegistryDriver() {
        store_.reset();
        ::RegCloseKey(root_);
        ::RegDeleteTreeA(HKEY_CURRENT_USER, rootPath_.c_str());
    }
    RegistryDriver(const RegistryDriver&) = delete;
    RegistryDriver& operator=(const RegistryDriver&) = delete;

    setup::KeyStore& store() { return *store_; }

    void storeByHand(const std::vector<NamedValue>& values) const {
        clearKey();
        writeByHand(values);
    }
    // By name: Wine enumerates values sorted by name, Windows in the order of writing.
    void expectStored(const std::vector<NamedValue>& values) const {
        EXPECT_EQ(storedValues(), byName(values));
    }
    std::optional<StoredValue> storedValue(std::string_view name) const {
        const auto values = storedValues();
        const auto found = values.find(std::string(name));
        return found == values.end() ? std::nullopt : std::optional<StoredValue>(found->second);
    }

    HKEY root() const { return root_; }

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

    // Every value of the store's key, by name.
    std::map<std::string, StoredValue> storedValues() const {
        auto values = registryValues(root_, kKeyPath);
        if (!values) {
            ADD_FAILURE() << "the key is missing";
            return {};
        }
        return *values;
    }

    // Writes values as a user with the registry editor would, past the program.
    void writeByHand(const std::vector<NamedValue>& values) const {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExA(root_, kKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        for (const auto& v : values) {
            EXPECT_EQ(::RegSetValueExA(key, v.name.c_str(), 0, v.value.type, v.value.data.data(),
                                       static_cast<DWORD>(v.value.data.size())),
                      ERROR_SUCCESS)
                << v.name;
        }
        ::RegCloseKey(key);
    }
    void clearKey() const { ::RegDeleteTreeA(root_, "Software"); }

  private:
    std::string rootPath_;
    HKEY root_ = nullptr;
    std::unique_ptr<platform::win32::RegistryKeyStore> store_;
};

RIMGLOW_KEY_STORE_CONTRACT(RegistryDriver);

}  // namespace rimglow::test

namespace rimglow::platform::win32 {
namespace {

using setup::StoredValue;
using test::byName;
using test::RegistryDriver;
using test::SetupModel;
using test::snapshot;

// What only the registry shows: its code pages, its key rights, volatile keys, deleted keys.
class RegistryStore : public ::testing::Test, protected RegistryDriver {
  protected:
    // The error text of a load or a save, or "" when it succeeds.
    std::string load(SetupModel& setup) {
        try {
            setup::LoadSettings(setup, store());
        } catch (const Error& error) {
            return error.what();
        }
        return {};
    }
    std::string save(const SetupModel& setup) {
        try {
            setup::SaveSettings(setup, store());
        } catch (const Error& error) {
            return error.what();
        }
        return {};
    }
};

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
        const StoredValue stored = storedValues()["IP Address"];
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
            EXPECT_EQ(stored.data, test::textValue(ansi).data);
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
    ASSERT_EQ(::RegCreateKeyExA(root(), "Software", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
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
        writeByHand(test::kOtherValues);
        protectKey(root(), c.level, c.accessList);
        SetupModel setup;
        EXPECT_EQ(load(setup), "");
        EXPECT_EQ(snapshot(setup), snapshot(SetupModel{})) << "nothing is loaded";
        setup.sliderr.setPosition(7);
        EXPECT_EQ(save(setup), std::string("Öffnen von Schlüssel ") + c.name + " misslungen: '" +
                                   rootName() + "\\" + c.level +
                                   "' kann nicht geöffnet werden (keine Berechtigung)");
        protectKey(root(), c.level, kFullAccess);
        EXPECT_EQ(storedValues(), byName(test::kOtherValues)) << "nothing is written";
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
    KeyDeletedAfterOpening deleting(store(), root());
    try {
        setup::SaveSettings(SetupModel{}, deleting);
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
