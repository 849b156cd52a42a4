#pragma once
// Reading built windows in tests: every component under a root in the toolkit's find order,
// the texts of the labels among them (buttons and number labels are labels too), and the
// component of a name.
#include <string>
#include <vector>

#include "src/gui/Component.h"
#include "src/gui/Label.h"

namespace panelkit {

inline bool collect(Component *c, const void *argument) {
    static_cast<std::vector<Component *> *>(const_cast<void *>(argument))->push_back(c);
    return false;
}

inline std::vector<Component *> allComponents(Component *root) {
    std::vector<Component *> out;
    root->find(root, collect, &out);
    return out;
}

inline bool isLabel(const Component *c) { return c->d.dispose == labelDispose; }

// The texts of the labels under root, in order (a label without text gives "").
inline std::vector<std::string> labelTexts(Component *root) {
    std::vector<std::string> out;
    for (Component *c : allComponents(root)) {
        if (!isLabel(c)) continue;
        const char *t = vsGet(reinterpret_cast<Label *>(c)->text);
        out.push_back(t ? t : "");
    }
    return out;
}

inline Component *named(Component *root, const char *name) { return root->find(root, componentHasName, name); }

// The text of the label named name under root ("" without text; "<none>" when there is none).
inline std::string textOf(Component *root, const char *name) {
    Component *c = named(root, name);
    if (!c) return "<none>";
    const char *t = vsGet(reinterpret_cast<Label *>(c)->text);
    return t ? t : "";
}

}  // namespace panelkit
