/*
 * A typed googletest suite that each KeyStore backend runs with its own Driver. Each test seeds
 * the backend's key by hand, runs setup::LoadSettings or setup::SaveSettings through the fixture,
 * then checks the model through snapshot and shown and the key through the driver. The tables
 * kDefaultValues, kOtherValues and kOtherSnapshot are indexed in the same order as
 * setup::kStoredSettings, and storedIndexOf maps a stored name to that index. The suite is
 * registered at the end and runs only where RIMGLOW_KEY_STORE_CONTRACT instantiates it.
 */
#pragma once

// The contract of a per-user typed store (setup::KeyStore), the same for every backend: the
// settings store loads and saves the setup through it. Each backend's test runs the suite
// with a driver of its own that reaches the store past the program, as a user with the
// registry editor or a text editor would:
//
//   struct Driver {
//       setup::KeyStore& store();
//       // Makes the store's key hold exactly these values, in this order.
//       void storeByHand(const std::vector<test::NamedValue>& values);
//       // Checks that the store's key holds exactly these values (in this order where the
//       // backend keeps one).
//       void expectStored(const std::vector<test::NamedValue>& values);
//       // The value of that name in the store's key, or nullopt.
//       std::optional<setup::StoredValue> storedValue(std::string_view name);
//   };
//
// and instantiates it once: RIMGLOW_KEY_STORE_CONTRACT(Driver), in namespace rimglow::test so
// that the test names read KeyStoreContract.<test><rimglow::test::Driver>. The stored values, their
// defaults and the way the controls show them come from the setup value table, so a value
// added there is tested here without a further line. Include this header from one file of a
// test program only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/error.h"
#include "setup/key_store.h"
#include "setup/settings_store.h"
#include "setup/setup_values.h"
#include "stored_values.h"

namespace rimglow::test {

// googletest builds a new fixture for every test, so each test gets a new Driver and shares no
// store object with any other test.
template <class Driver>
class KeyStoreContract : public ::testing::Test {
  protected:
    // The error text of a load or a save, or "" when it succeeds.
    std::string load(SetupModel& setup) {
        // Only rimglow's Error is turned into text; any other exception escapes, and googletest
        // fails the test. A load that throws keeps whatever it had already set in the model, and
        // the failure tests below check that.
        try {
            setup::LoadSettings(setup, driver_.store());
        } catch (const Error& error) {
            return error.what();
        }
        return {};
    }
    // Same pattern as load. A save that throws can leave the key partly written, which
    // APortTextThatIsNoIntegerEndsTheSaveAtThePort checks.
    std::string save(const SetupModel& setup) {
        try {
            setup::SaveSettings(setup, driver_.store());
        } catch (const Error& error) {
            return error.what();
        }
        return {};
    }

    Driver driver_;
};

// Every TYPED_TEST_P below must also appear in REGISTER_TYPED_TEST_SUITE_P at the end, or
// googletest reports the suite as not fully registered.
TYPED_TEST_SUITE_P(KeyStoreContract);

// Loading from a key that does not exist yet throws nothing, leaves a key holding no values, and
// changes no part of the model.
TYPED_TEST_P(KeyStoreContract, FirstRunCreatesTheEmptyKeyAndLoadsNothing) {
    SetupModel setup;
    EXPECT_EQ(this->load(setup), "");
    this->driver_.expectStored({});
    EXPECT_EQ(snapshot(setup), snapshot(SetupModel{}));
}

TYPED_TEST_P(KeyStoreContract, SaveWritesTheStoredValuesInOrderWithTheirTypes) {
    // A default model saves exactly kDefaultValues, so that table fixes the names, types and order
    // that every backend must write.
    EXPECT_EQ(this->save(SetupModel{}), "");
    this->driver_.expectStored(kDefaultValues);
}

TYPED_TEST_P(KeyStoreContract, ValuesWrittenByHandLoadAndSaveBack) {
    // Without this check, a value that failed to load would still match the expected default and
    // pass unseen.
    for (std::size_t i = 0; i < kOtherValues.size(); ++i) {
        EXPECT_NE(kOtherValues[i].value, kDefaultValues[i].value) << kOtherValues[i].name;
    }
    this->driver_.storeByHand(kOtherValues);
    SetupModel loaded;
    ASSERT_EQ(this->load(loaded), "");
    EXPECT_EQ(snapshot(loaded), kOtherSnapshot);
    // Emptying the key before the save proves that the save itself writes every value rather than
    // leaving the hand-stored ones in place.
    this->driver_.storeByHand({});
    ASSERT_EQ(this->save(loaded), "");
    this->driver_.expectStored(kOtherValues);

    // Texts as typed: quotes and backslashes kept, a port read as the number it is.
    loaded.ipaddress.text = "Buero \"Licht\" \\ 2";
    // The port text is parsed on save, so " +8080" is stored as 8080 and reads back as "8080". The
    // address text keeps its quotes and backslash unchanged.
    loaded.portaddress.text = " +8080";
    ASSERT_EQ(this->save(loaded), "");
    SetupModel again;
    ASSERT_EQ(this->load(again), "");
    std::vector<std::string> expected = kOtherSnapshot;
    expected[storedIndexOf("IP Address")] = "Buero \"Licht\" \\ 2";
    expected[storedIndexOf("IP Port")] = "8080";
    EXPECT_EQ(snapshot(again), expected);
}

// Clamping goes to each control's range. Startchannel 600 loads as 497 and is saved as 497, not
// 600. Scanwidth keeps INT32_MAX, so it has no upper clamp.
TYPED_TEST_P(KeyStoreContract, OutOfRangeValuesAreClampedOnLoadAndSavedBackClamped) {
    const struct {
        const char* name;
        std::int32_t stored;
        std::int32_t loaded;
    } cases[] = {
        {"Startchannel", 600, 497},
        {"Startchannel", 0, 1},
        {"R", -5, 0},
        {"G", 256, 255},
        {"H", INT32_MAX, 255},
        {"S", 1000, 512},
        {"S", -1, 0},
        {"L", 300, 255},
        {"Blenddamping", 1, 2},
        {"Blenddamping", 25, 24},
        {"Timer interval", 10, 25},
        {"Timer interval", 40, 40},
        {"Timer interval", 5001, 5000},
        {"Maximum saturation", 99, 100},
        {"Maximum saturation", 1001, 1000},
        {"Scanwidth", 9, 10},
        {"Scanwidth", INT32_MAX, INT32_MAX},
        {"Pixels from frame", -1, 0},
        {"Pixels for compensation", INT32_MIN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.stored));
        // Only this one value is in the key, so every other value loads at its default and the
        // outcome depends on this case alone.
        this->driver_.storeByHand({{c.name, dwordValue(c.stored)}});
        SetupModel setup;
        ASSERT_EQ(this->load(setup), "");
        EXPECT_EQ(snapshot(setup)[storedIndexOf(c.name)], std::to_string(c.loaded));
        ASSERT_EQ(this->save(setup), "");
        // storedValue compares the whole typed value, so the clamped number must also be written
        // back as a DWORD.
        EXPECT_EQ(this->driver_.storedValue(c.name), dwordValue(c.loaded));
    }
}

TYPED_TEST_P(KeyStoreContract, LoadingRunsAChangeHandlerOnlyWhenTheValueChanges) {
    // Every stored track bar and spin edit runs its handler once when all values differ.
    std::map<std::string, std::vector<std::string>> allChange;
    // The expected runs when the whole of kOtherValues is loaded. Only TrackBar and SpinEdit rows
    // get an entry, and each shows its kOtherSnapshot text. This relies on kStoredSettings and
    // kOtherSnapshot sharing one index order.
    for (std::size_t i = 0; i < setup::kStoredSettings.size(); ++i) {
        const auto kind = setup::kStoredSettings[i].kind();
        if (kind == setup::ValueKind::TrackBar || kind == setup::ValueKind::SpinEdit) {
            allChange[std::string(setup::kStoredSettings[i].name)] = {kOtherSnapshot[i]};
        }
    }
    // L at 0x80 runs nothing, so 128 is the position L holds before the load, while 0x7f runs once
    // showing 127. S at 0x3e8 (1000) clamps to 512 and runs with it. Timer interval 10 runs
    // showing 25, so a handler sees the clamped value.
    const struct {
        std::vector<NamedValue> values;
        std::map<std::string, std::vector<std::string>> runs;  // control -> value seen by each run
    } cases[] = {
        {{{"L", dwordValue(0x80)}}, {}},
        {{{"L", dwordValue(0x7f)}}, {{"sliderluminance", {"127"}}}},
        {{{"S", dwordValue(0x180)}}, {}},
        {{{"S", dwordValue(0x3e8)}}, {{"slidersaturation", {"512"}}}},
        {{{"R", dwordValue(-5)}}, {}},  // clamps to the position it has
        {{{"Timer interval", dwordValue(40)}}, {{"timerintervaledit", {"40"}}}},
        {{{"Timer interval", dwordValue(100)}}, {}},
        {{{"Timer interval", dwordValue(10)}}, {{"timerintervaledit", {"25"}}}},
        {{{"Startchannel", dwordValue(1)}}, {}},
        {{{"Startchannel", dwordValue(600)}}, {{"startaddressedit", {"497"}}}},
        {kOtherValues, allChange},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values.size() == 1 ? c.values[0].name : "all values");
        this->driver_.storeByHand(c.values);
        SetupModel setup;
        std::map<std::string, std::vector<std::string>> runs;
        // A recorder is hooked onto every TrackBar and SpinEdit before the load. Each run appends
        // the text the control shows at that moment, so a handler that ran twice would leave two
        // entries.
        for (const setup::SetupValueInfo& row : setup::kSetupValues) {
            setup::visitValue(setup, row, [&](auto& control) {
                using Control = std::decay_t<decltype(control)>;
                if constexpr (std::is_same_v<Control, setup::TrackBar> ||
                              std::is_same_v<Control, setup::SpinEdit>) {
                    // row refers into the static kSetupValues table, and both setup and runs
                    // outlive the load, so the captured references stay valid while handlers can
                    // run.
                    control.setOnChange([&runs, &setup, &row] {
                        runs[std::string(row.name)].push_back(shown(setup, row));
                    });
                }
            });
        }
        // Comparing the whole map also fails if any control not named in the case ran.
        ASSERT_EQ(this->load(setup), "");
        EXPECT_EQ(runs, c.runs);
    }
}

TYPED_TEST_P(KeyStoreContract, PortIsStoredAsTheNumberItsTextReadsAs) {
    const struct {
        std::int32_t stored;
        const char* text;
    } loads[] = {{70000, "70000"}, {-1, "-1"}, {0, "0"}};
    // On load, the port's DWORD is shown as a signed decimal, and no range of port numbers is
    // applied: 70000 and -1 load unchanged and are saved back unchanged.
    for (const auto& c : loads) {
        SCOPED_TRACE(c.text);
        this->driver_.storeByHand({{"IP Port", dwordValue(c.stored)}});
        SetupModel setup;
        ASSERT_EQ(this->load(setup), "");
        EXPECT_EQ(setup.portaddress.text, c.text);
        ASSERT_EQ(this->save(setup), "");
        EXPECT_EQ(this->driver_.storedValue("IP Port"), dwordValue(c.stored));
    }
    const struct {
        const char* text;
        std::int32_t stored;
    } saves[] = {
        {"10160", 10160},
        {" +8080", 8080},
        {"-2147483648", INT32_MIN},
        {"0070000", 70000},
    };
    // Saving parses the text as a 32-bit integer. A leading blank and plus sign are accepted,
    // leading zeros are dropped ("0070000" gives 70000), and "-2147483648" reaches INT32_MIN.
    for (const auto& c : saves) {
        SCOPED_TRACE(c.text);
        SetupModel setup;
        setup.portaddress.text = c.text;
        ASSERT_EQ(this->save(setup), "");
        EXPECT_EQ(this->driver_.storedValue("IP Port"), dwordValue(c.stored));
    }
}

TYPED_TEST_P(KeyStoreContract, CheckBoxesAreTickedByAnyValueButZeroAndSavedAsOneOrZero) {
    std::vector<const setup::SetupValueInfo*> boxes;
    for (const setup::SetupValueInfo& row : setup::kStoredSettings) {
        if (row.kind() == setup::ValueKind::CheckBox) {
            boxes.push_back(&row);
        }
    }
    // With no check boxes in the table, every loop below would pass without testing anything.
    ASSERT_FALSE(boxes.empty());
    const struct {
        std::int32_t stored;
        bool ticked;
    } cases[] = {{2, true}, {1, true}, {0, false}, {-1, true}, {INT32_MIN, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        std::vector<NamedValue> values;
        for (const auto* box : boxes) {
            values.push_back({std::string(box->storedName), dwordValue(c.stored)});
        }
        this->driver_.storeByHand(values);
        SetupModel setup;
        // Each box starts at the opposite of the expected state, so a load that left a box
        // untouched would fail the check.
        for (const auto* box : boxes) {
            (setup.*std::get<setup::CheckBox SetupModel::*>(box->member)).checked = !c.ticked;
        }
        ASSERT_EQ(this->load(setup), "");
        for (const auto* box : boxes) {
            EXPECT_EQ(shown(setup, *box), c.ticked ? "1" : "0") << box->name;
        }
        ASSERT_EQ(this->save(setup), "");
        for (const auto* box : boxes) {
            EXPECT_EQ(this->driver_.storedValue(box->storedName), dwordValue(c.ticked ? 1 : 0));
        }
    }
}

TYPED_TEST_P(KeyStoreContract, AddressIsTakenLiterallyUpToItsFirstZeroByte) {
    using setup::ValueType;
    // Builds a value from the given type and exactly the given bytes, with no terminator added,
    // unlike textValue.
    const auto bytes = [](ValueType type, std::string_view data) {
        return setup::StoredValue{static_cast<std::uint32_t>(type), {data.begin(), data.end()}};
    };
    // The address ends at its first zero byte: "ab\0cd\0" loads as "ab". It needs no terminator
    // ("abc" without one loads whole), and an ExpandSz value is not expanded.
    const struct {
        setup::StoredValue stored;
        std::string text;
    } cases[] = {
        {textValue("lamp.local"), "lamp.local"},
        {textValue(""), ""},
        {textValue("%HOST%", ValueType::ExpandSz), "%HOST%"},  // no expansion
        {bytes(ValueType::Sz, std::string_view("ab\0cd\0", 6)), "ab"},
        {bytes(ValueType::Sz, ""), ""},
        {bytes(ValueType::ExpandSz, "abc"), "abc"},  // no terminator
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        this->driver_.storeByHand({{"IP Address", c.stored}});
        SetupModel setup;
        ASSERT_EQ(this->load(setup), "");
        EXPECT_EQ(setup.ipaddress.text, c.text);
    }
}

TYPED_TEST_P(KeyStoreContract, AValueThatCannotBeReadCostsNoOtherValueAtLoadOrSave) {
    using setup::ValueType;
    const auto typed = [](std::uint32_t type, std::vector<std::uint8_t> data) {
        return setup::StoredValue{type, std::move(data)};
    };
    constexpr auto kBinary = static_cast<std::uint32_t>(ValueType::Binary);
    constexpr auto kDword = static_cast<std::uint32_t>(ValueType::Dword);
    constexpr std::uint32_t kDwordBigEndian = 5;
    constexpr std::uint32_t kMultiSz = 7;
    constexpr std::uint32_t kQword = 11;
    // These cases fix the order of checks for numbers: data longer than four bytes fails as a
    // fetch whatever its type. Four bytes or fewer of a type other than DWORD fail as a wrong
    // type, and a DWORD shorter than four bytes fails as a fetch. For example, text "40" is three
    // bytes and fails on type, while "1234" is five and fails on size.
    const struct {
        NamedValue value;
        std::string error;
    } cases[] = {
        {{"IP Address", dwordValue(0x0a000001)}, "Ungültiger Datentyp für 'IP Address'"},
        {{"IP Address", typed(kBinary, {0x31, 0})}, "Ungültiger Datentyp für 'IP Address'"},
        {{"Timer interval", typed(kDword, {0x28, 0, 0, 0, 0, 0, 0, 0})},
         "Fehler beim Holen der Daten für 'Timer interval'"},
        {{"Timer interval", typed(kBinary, {0x28, 0, 0, 0, 0})},
         "Fehler beim Holen der Daten für 'Timer interval'"},
        {{"Timer interval", textValue("40")}, "Ungültiger Datentyp für 'Timer interval'"},
        {{"Timer interval", textValue("1234")},  // five bytes with the zero
         "Fehler beim Holen der Daten für 'Timer interval'"},
        {{"R", typed(kBinary, {0x28})}, "Ungültiger Datentyp für 'R'"},
        {{"R", typed(kBinary, {0x28, 0, 0, 0})}, "Ungültiger Datentyp für 'R'"},
        {{"R", typed(kDwordBigEndian, {0, 0, 0, 0x28})}, "Ungültiger Datentyp für 'R'"},
        {{"R", typed(kDword, {0x28, 0})}, "Fehler beim Holen der Daten für 'R'"},
        {{"R", typed(kDword, {})}, "Fehler beim Holen der Daten für 'R'"},
        {{"Startchannel", typed(kDwordBigEndian, {0, 0, 0, 0x21})},
         "Ungültiger Datentyp für 'Startchannel'"},
        {{"IP Port", typed(kQword, {0xd2, 4, 0, 0, 0, 0, 0, 0})},
         "Fehler beim Holen der Daten für 'IP Port'"},
        {{"IP Port", textValue("123")}, "Ungültiger Datentyp für 'IP Port'"},
        {{"Send merged messaged", typed(kMultiSz, {})},
         "Ungültiger Datentyp für 'Send merged messaged'"},
        {{"Send merged messaged", typed(kMultiSz, {0})},
         "Ungültiger Datentyp für 'Send merged messaged'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // Each case swaps exactly one entry of kOtherValues for an unreadable value, at that
        // value's stored index.
        const std::size_t failing = storedIndexOf(c.value.name);
        this->driver_.storeByHand(replaced(kOtherValues, c.value));
        SetupModel setup;
        EXPECT_EQ(this->load(setup), c.error);
        // The failing value keeps its default; every other stored value is loaded.
        std::vector<std::string> expected = kOtherSnapshot;
        // The expected text for the failing value is the one a default model shows.
        expected[failing] = snapshot(SetupModel{})[failing];
        EXPECT_EQ(snapshot(setup), expected);
        // Closing writes them all back: the other values as they were, the failing one
        // repaired with its default.
        ASSERT_EQ(this->save(setup), "");
        // The save writes the default over the unreadable data, and all other values are written
        // as they were loaded.
        this->driver_.expectStored(replaced(kOtherValues, kDefaultValues[failing]));
    }
}

// G comes first in stored order among the three, so its error is the one thrown. The load still
// goes on past it: all three keep their defaults, and every other value is loaded.
TYPED_TEST_P(KeyStoreContract, OfSeveralValuesThatCannotBeReadTheFirstIsReported) {
    std::vector<NamedValue> values = kOtherValues;
    values = replaced(values, {"G", textValue("abc")});
    values = replaced(values, {"Timer interval", setup::StoredValue{3, {0x28, 0, 0, 0, 0}}});
    values = replaced(values, {"IP Address", dwordValue(1)});
    this->driver_.storeByHand(values);
    SetupModel setup;
    EXPECT_EQ(this->load(setup), "Ungültiger Datentyp für 'G'");
    std::vector<std::string> expected = kOtherSnapshot;
    for (const char* failing : {"G", "Timer interval", "IP Address"}) {
        expected[storedIndexOf(failing)] = snapshot(SetupModel{})[storedIndexOf(failing)];
    }
    EXPECT_EQ(snapshot(setup), expected);
}

// The port stored after the bad address still loads as 99, and reportText adds no period to this
// message, unlike the integer error below.
TYPED_TEST_P(KeyStoreContract, WrongAddressTypeReportsWithoutAPeriod) {
    this->driver_.storeByHand({{"IP Address", dwordValue(1)}, {"IP Port", dwordValue(99)}});
    SetupModel setup;
    const std::string error = this->load(setup);
    EXPECT_EQ(error, "Ungültiger Datentyp für 'IP Address'");
    EXPECT_EQ(reportText(error), "Ungültiger Datentyp für 'IP Address'");
    EXPECT_EQ(setup.portaddress.text, "99");
}

TYPED_TEST_P(KeyStoreContract, APortTextThatIsNoIntegerEndsTheSaveAtThePort) {
    this->driver_.storeByHand(kOtherValues);
    SetupModel setup;
    // A position other than the default shows that the values before the port come from the model,
    // not merely from defaults.
    setup.sliderr.setPosition(7);
    setup.portaddress.text = "abc";
    const std::string error = this->save(setup);
    EXPECT_EQ(error, "'abc' ist kein gültiger Integerwert");
    EXPECT_EQ(reportText(error), "'abc' ist kein gültiger Integerwert.");
    // The values before the port are written, the port and those after it keep what they held.
    const std::size_t port = storedIndexOf("IP Port");
    std::vector<NamedValue> expected = kOtherValues;
    // The values before the port carry the default model's values, except R at index 0, which
    // carries the position set above.
    std::copy(kDefaultValues.begin(), kDefaultValues.begin() + static_cast<std::ptrdiff_t>(port),
              expected.begin());
    expected[0] = {"R", dwordValue(7)};
    this->driver_.expectStored(expected);
}

// A value the setup table does not name survives a save and stays first, with the known values
// written after it.
TYPED_TEST_P(KeyStoreContract, ValuesItDoesNotKnowStayAsTheyAre) {
    const NamedValue other{"Fenster links", setup::StoredValue{3, {1, 2, 3}}};
    this->driver_.storeByHand({other});
    ASSERT_EQ(this->save(SetupModel{}), "");
    std::vector<NamedValue> expected{other};
    expected.insert(expected.end(), kDefaultValues.begin(), kDefaultValues.end());
    this->driver_.expectStored(expected);
}

// The suite is registered in namespace rimglow::test, which is why RIMGLOW_KEY_STORE_CONTRACT must
// also be used there.
REGISTER_TYPED_TEST_SUITE_P(
    KeyStoreContract, FirstRunCreatesTheEmptyKeyAndLoadsNothing,
    SaveWritesTheStoredValuesInOrderWithTheirTypes, ValuesWrittenByHandLoadAndSaveBack,
    OutOfRangeValuesAreClampedOnLoadAndSavedBackClamped,
    LoadingRunsAChangeHandlerOnlyWhenTheValueChanges, PortIsStoredAsTheNumberItsTextReadsAs,
    CheckBoxesAreTickedByAnyValueButZeroAndSavedAsOneOrZero,
    AddressIsTakenLiterallyUpToItsFirstZeroByte,
    AValueThatCannotBeReadCostsNoOtherValueAtLoadOrSave,
    OfSeveralValuesThatCannotBeReadTheFirstIsReported, WrongAddressTypeReportsWithoutAPeriod,
    APortTextThatIsNoIntegerEndsTheSaveAtThePort, ValuesItDoesNotKnowStayAsTheyAre);

}  // namespace rimglow::test

// Runs the suite for exactly one driver type, with the suite's own name as the instantiation
// prefix.
#define RIMGLOW_KEY_STORE_CONTRACT(Driver) \
    INSTANTIATE_TYPED_TEST_SUITE_P(KeyStoreContract, KeyStoreContract, ::testing::Types<Driver>)
