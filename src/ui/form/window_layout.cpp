/*
 * Looks up window layout rows by name, and derives two orders from kWindowControls and
 * setup::kSetupValues: the creation order, and from it the keyboard order. Each ControlRow points
 * into those tables.
 */
#include "ui/form/window_layout.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace rimglow::ui {

const WindowControl& windowControl(std::string_view name) {
    for (const WindowControl& control : kWindowControls) {
        if (control.name == name) {
            return control;
        }
    }
    throw std::logic_error("no window control named " + std::string(name));
}

std::vector<ControlRow> creationOrder() {
    std::vector<ControlRow> order;
    for (const WindowControl& control : kWindowControls) {
        order.push_back({&control, nullptr});
        if (control.kind == ControlKind::GroupBox) {
            for (const setup::SetupValueInfo& value : setup::kSetupValues) {
                // A setup value whose parent names no group box of the layout never enters the
                // order.
                if (value.place.parent == control.name) {
                    order.push_back({nullptr, &value});
                }
            }
        }
    }
    return order;
}

std::vector<std::string_view> tabOrder() {
    const std::vector<ControlRow> all = creationOrder();
    auto tabOrdered = [&](std::string_view parent) {
        std::vector<const ControlRow*> children;
        for (const ControlRow& row : all) {
            // Controls placed at kNoTab, such as the slider captions Label1 to Label6, never take
            // the focus.
            if (row.place().parent == parent && row.place().tab != setup::kNoTab) {
                children.push_back(&row);
            }
        }
        // stable_sort keeps the creation order among rows that share a tab number.
        std::stable_sort(children.begin(), children.end(),
                         [](const ControlRow* a, const ControlRow* b) {
                             return a->place().tab < b->place().tab;
                         });
        return children;
    };
    std::vector<std::string_view> chain;
    for (const ControlRow* top : tabOrdered("")) {
        // A group box never enters the chain itself: its children take its place, in their own tab
        // order.
        if (top->control != nullptr && top->control->kind == ControlKind::GroupBox) {
            for (const ControlRow* child : tabOrdered(top->name())) {
                chain.push_back(child->name());
            }
        } else {
            chain.push_back(top->name());
        }
    }
    return chain;
}

}  // namespace rimglow::ui
