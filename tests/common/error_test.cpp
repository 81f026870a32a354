/*
 * Checks reportText on a table of messages: a period is added after a letter, a digit or "ü", but
 * not after a quote, a period, a dash or an empty text.
 */
#include "common/error.h"

#include <gtest/gtest.h>

namespace rimglow {
namespace {

TEST(ReportText, AppendsAPeriodOnlyAfterCharactersThatSortAfterIt) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"'abc' ist kein gültiger Integerwert", "'abc' ist kein gültiger Integerwert."},
        {"Ungültiger Datentyp für 'IP Address'", "Ungültiger Datentyp für 'IP Address'"},
        {"Socket Error # 10061\r\nConnection refused.",
         "Socket Error # 10061\r\nConnection refused."},
        {"Fehler 42", "Fehler 42."},
        {"", ""},
        {"Ende -", "Ende -"},
        {"Größe ü", "Größe ü."},
    };
    // The message goes with a failure, so the failing row can be found.
    for (const auto& c : cases) {
        EXPECT_EQ(reportText(c.message), c.shown) << c.message;
    }
}

}  // namespace
}  // namespace rimglow
