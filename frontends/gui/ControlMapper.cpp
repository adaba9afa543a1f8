/*
 * Binds dialog items, by id, to program variables of several kinds and moves values both ways.
 * Each map call replaces any earlier mapping for the id with a Mapping that owns a newly created
 * control for that item; the value pointer is only borrowed, so the variable must outlive the
 * mapping. updateControls writes the variables into the controls. validate checks each edit's text
 * and colours invalid ones red. updateValues reads the texts back. Focus helpers walk the mappings
 * in the map's iteration order.
 */
#include "ControlMapper.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"
#include "kvbase/core/KvStringTokenizer.h"
#include "kvbase/gui/KvControlButton.h"
#include "kvbase/gui/KvControlComboBox.h"
#include "kvbase/gui/KvControlEdit.h"
#include "kvbase/gui/KvControlListBox.h"
#include "kvbase/gui/KvControlListInterface.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/system/KvSystem.h"

namespace {

// Red marks an invalid edit. mark sets White only on an edit it had coloured Red.
const COLORREF Red = RGB(255, 0, 0);
const COLORREF White = RGB(255, 255, 255);
// The dots are literal: "1/2/2024" is no date of this form.
const char* const DatePattern = "^([0-9]{1,2})\\.([0-9]{1,2})\\.([0-9]{4})$";

} // namespace

using Mapping = ControlMapper::Mapping;

namespace {

// Gives empty text for any control that is not an edit.
KvString textOf(const Mapping* m) {
    KvString text;
    if (auto* edit = dynamic_cast<KvControlEdit*>(m->control)) {
        edit->getText(text);
    }
    return text;
}

// %i honours 0x and leading-zero prefixes, so "010" reads as 8 and "0x1A" as 26. Text that does
// not start with a number gives 0, the same as a typed 0.
int readInt(const char* text) {
    int v = 0;
    if (std::sscanf(text, "%i", &v) != 1) {
        return 0;
    }
    return v;
}

// Parses into a float, so digits beyond float precision are lost before rounding. Example: with
// decimalComma, "12,50-" becomes "12.50-"; sscanf reads 12.5, the trailing minus makes it -12.5,
// and rounding to 2 decimals keeps -12.5.
double readFloat(const Mapping* m, const KvString& raw) {
    KvString text(raw);
    if (m->decimalComma) {
        text.replace(',', '.');
    }
    float f = 0.0f;
    if (std::sscanf(text.c_str(), "%f", &f) != 1) {
        f = 0.0f;
    }
    // A trailing minus marks a negative amount.
    if (text.length() > 0 && text.charAt(text.length() - 1) == '-') {
        f = -f;
    }
    return KvSystem::round(static_cast<double>(f), static_cast<int>(m->precision));
}

// A number followed by more than blanks ("18459xyz"): the conversions would take the number
// and drop the rest unseen. Text without a number at its start is left to the empty rule.
bool hasTrailingJunk(const Mapping* m, const KvString& raw) {
    const bool real = m->Kind == ControlMapper::KindFloat;
    KvString text(raw);
    if (real && m->decimalComma) {
        text.replace(',', '.');
    }
    int end = -1;
    if (real) {
        // %n stores how many characters were consumed and is not reached when the number fails to
        // convert, so end stays -1. For "18459xyz", %i sets end to 5 and the rest "xyz" counts as
        // junk.
        std::sscanf(text.c_str(), "%*f%n", &end);
    } else {
        std::sscanf(text.c_str(), "%*i%n", &end);
    }
    if (end < 0) {
        return false;
    }
    const char* rest = text.c_str() + end;
    // A single minus right after a float is the negative marker that readFloat honours, so "12.5-
    // " is not junk.
    if (real && *rest == '-') {
        rest++;
    }
    while (*rest == ' ' || *rest == '\t') {
        rest++;
    }
    return *rest != 0;
}

// Day, month and year of a "d.m.y" text; false with fewer than three parts.
bool dateParts(const KvString& text, int& day, int& month, int& year) {
    KvStringTokenizer tokens(text.c_str(), ".", true);
    if (tokens.size() < 3) {
        return false;
    }
    // Only the first three parts are read. atoi gives 0 for a part that is not a number.
    day = std::atoi(tokens.nextValue());
    month = std::atoi(tokens.nextValue());
    year = std::atoi(tokens.nextValue());
    // A two-digit year is taken as this century: "5.3.24" gives year 2024.
    if (year < 100) {
        year += 2000;
    }
    return true;
}

// Whether the text gives a calendar date; text without three parts counts as one (it leaves
// the date as it is).
bool parseDate(const KvString& text, KvDate& out, bool& changed) {
    int day;
    int month;
    int year;
    changed = false;
    // Text without three parts, such as an empty field, returns true with changed false and leaves
    // out untouched.
    if (!dateParts(text, day, month, year)) {
        return true;
    }
    try {
        // Parsing works on a copy with the time set to noon. When parse throws KvDateException,
        // out keeps its old value and false is returned.
        KvDate date(out);
        date.parse(year, month, day, 12, 0, 0, KvDate::TIME_ZONE_DEFAULT);
        out = date;
        changed = true;
        return true;
    } catch (const KvDateException&) {
        return false;
    }
}

// PCRE2, 8-bit, UTF with invalid sequences never matching a character; the match data is
// sized from the pattern, so any number of groups counts as a match. Compiled per call.
bool matches(const KvString& pattern, const KvString& text) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), PCRE2_ZERO_TERMINATED,
                      PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    // A pattern that fails to compile gives false, so it makes every non-empty field using it
    // invalid.
    if (code == nullptr) {
        return false;
    }
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    int rc = data != nullptr ? pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.c_str()),
                                           text.length(), 0, 0, data, nullptr)
                             : PCRE2_ERROR_NOMEMORY;
    pcre2_match_data_free(data);
    pcre2_code_free(code);
    return rc >= 0;
}

KvControlListInterface* listOf(KvControl* control) {
    return dynamic_cast<KvControlListInterface*>(control);
}

} // namespace

// Text, date and table-entry mappings start as required, while numbers, lists and check boxes do
// not. Precision starts at 2 decimals.
ControlMapper::Mapping::Mapping(int32_t kind, void* value, KvControl* control)
    : Kind(kind), value(value), control(control), items(nullptr), precision(2),
      decimalComma(false),
      required(kind == KindText || kind == KindDate || kind == KindTableEntry), readOnly(false) {}

ControlMapper::Mapping::~Mapping() {
    if (control != nullptr) {
        // The item is the dialog's: only the binding goes.
        control->release();
        // The control was created with new by attach, so the mapping deletes it once released.
        delete control;
    }
}

ControlMapper::ControlMapper() : context(nullptr) {}

ControlMapper::ControlMapper(KvWindowContext* ctx) : context(ctx) {}

ControlMapper::~ControlMapper() {
    // Any exception from clear is swallowed, so destroying the mapper never throws.
    try {
        clear();
    } catch (...) {
    }
}

void ControlMapper::setContext(KvWindowContext* ctx) {
    // The mappings hold controls created in the old context, so they are dropped before switching.
    // Every map call must be repeated afterwards.
    clear();
    context = ctx;
}

// The map holds raw pointers, so each Mapping, and with it its control, is deleted before the
// entries are removed.
void ControlMapper::clear() {
    mappings.reset();
    while (mappings.hasMoreElements()) {
        delete mappings.currentValue();
    }
    mappings.removeAll();
}

void ControlMapper::removeMapping(KvULong id) {
    Mapping* m = find(id);
    if (m != nullptr) {
        mappings.remove(id);
        delete m;
    }
}

ControlMapper::Mapping* ControlMapper::find(KvULong id) {
    Mapping** m = mappings.get(id);
    return m != nullptr ? *m : nullptr;
}

ControlMapper::Mapping* ControlMapper::add(KvULong id, int32_t kind, void* value,
                                           KvControl* control) {
    // The unique_ptr frees the new Mapping if put throws. Once put succeeds, the map holds the
    // pointer and release hands it over.
    std::unique_ptr<Mapping> m(new Mapping(kind, value, control));
    mappings.put(id, m.get());
    return m.release();
}

namespace {

// A control of type C attached to item id, owned by the caller.
template <class C>
C* attach(KvWindowContext* context, const char* name, KvULong id) {
    // If create throws, the control is deleted and the exception passes on. Since removeMapping
    // ran first, a failed map call leaves the id unmapped.
    auto* control = new C();
    try {
        control->create(context, name, id);
    } catch (...) {
        delete control;
        throw;
    }
    return control;
}

KvControl* attachList(KvWindowContext* context, KvULong id, bool combo) {
    if (combo) {
        return attach<KvControlComboBox>(context, "", id);
    }
    return attach<KvControlListBox>(context, "", id);
}

} // namespace

void ControlMapper::mapText(KvULong id, KvString& value) {
    removeMapping(id);
    add(id, KindText, &value, attach<KvControlEdit>(context, "", id));
}

void ControlMapper::mapUnsigned(KvULong id, KvULong& value) {
    removeMapping(id);
    add(id, KindUnsigned, &value, attach<KvControlEdit>(context, "", id));
}

void ControlMapper::mapInteger(KvULong id, int& value) {
    removeMapping(id);
    add(id, KindInteger, &value, attach<KvControlEdit>(context, "", id));
}

void ControlMapper::mapFloat(KvULong id, double& value) {
    removeMapping(id);
    add(id, KindFloat, &value, attach<KvControlEdit>(context, "", id));
}

void ControlMapper::mapDate(KvULong id, KvDate& value) {
    removeMapping(id);
    Mapping* m = add(id, KindDate, &value, attach<KvControlEdit>(context, "", id));
    // Dates get the d.m.yyyy pattern by default; setPattern or setValidation can replace or clear
    // it.
    m->pattern = DatePattern;
}

void ControlMapper::mapTableEntry(KvULong id, const char* key, StringTable& table) {
    removeMapping(id);
    // The key becomes the control's name, which toControl and toValue use to look up and store the
    // table entry.
    add(id, KindTableEntry, &table, attach<KvControlEdit>(context, key != nullptr ? key : "", id));
}

void ControlMapper::mapListKey(KvULong id, int& value, StringTable* items, bool combo) {
    removeMapping(id);
    // items is only borrowed. toControl reads it on each call, so the table must stay alive.
    add(id, KindListKey, &value, attachList(context, id, combo))->items = items;
}

void ControlMapper::mapListText(KvULong id, KvString& value, StringTable* items, bool combo) {
    removeMapping(id);
    add(id, KindListText, &value, attachList(context, id, combo))->items = items;
}

void ControlMapper::mapCheckBox(KvULong id, bool& value) {
    removeMapping(id);
    add(id, KindCheckBox, &value, attach<KvControlButton>(context, "", id));
}

void ControlMapper::setRequired(KvULong id, bool required) {
    if (Mapping* m = find(id)) {
        m->required = required;
    }
}

void ControlMapper::setReadOnly(KvULong id, bool readOnly) {
    if (Mapping* m = find(id)) {
        m->readOnly = readOnly;
    }
}

void ControlMapper::setPattern(KvULong id, const char* regex) {
    if (Mapping* m = find(id)) {
        m->pattern = regex != nullptr ? regex : "";
    }
}

void ControlMapper::setPrecision(KvULong id, KvULong decimals) {
    if (Mapping* m = find(id)) {
        m->precision = decimals;
    }
}

void ControlMapper::setDecimalFormat(KvULong id, bool decimalComma, KvULong decimals) {
    if (Mapping* m = find(id)) {
        m->decimalComma = decimalComma;
        m->precision = decimals;
    }
}

void ControlMapper::setValidation(KvULong id, const char* regex, bool required, KvULong decimals,
                                  bool decimalComma, bool readOnly) {
    // Sets all five settings at once. An id without a mapping is ignored, as with the single
    // setters.
    if (Mapping* m = find(id)) {
        m->pattern = regex != nullptr ? regex : "";
        m->required = required;
        m->precision = decimals;
        m->decimalComma = decimalComma;
        m->readOnly = readOnly;
    }
}

void ControlMapper::toControl(Mapping& m) {
    if (m.control == nullptr || m.value == nullptr) {
        return;
    }
    // The cast yields null for list and check box controls, so each edit case checks it.
    auto* edit = dynamic_cast<KvControlEdit*>(m.control);
    switch (m.Kind) {
    case KindText:
        if (edit != nullptr) {
            edit->setText(*static_cast<KvString*>(m.value));
        }
        break;
    case KindUnsigned:
        if (edit != nullptr) {
            edit->setText(KvFormattedString("%u", *static_cast<KvULong*>(m.value)));
        }
        break;
    case KindInteger:
        if (edit != nullptr) {
            edit->setText(KvFormattedString("%i", *static_cast<int*>(m.value)));
        }
        break;
    case KindFloat:
        if (edit != nullptr) {
            // Builds the format first: precision 2 gives "%.2f", so 3.14159 shows as "3.14", or
            // "3,14" with decimalComma.
            KvFormattedString format("%%.%uf", m.precision);
            KvString text = KvFormattedString::formatUnbounded(format.c_str(),
                                                               *static_cast<double*>(m.value));
            if (m.decimalComma) {
                text.replace('.', ',');
            }
            edit->setText(text);
        }
        break;
    case KindDate:
        if (edit != nullptr) {
            edit->setText(static_cast<KvDate*>(m.value)->format("%d.%m.%Y", KvDate::TIME_ZONE_DEFAULT));
        }
        break;
    case KindTableEntry:
        if (edit != nullptr) {
            KvString* found = static_cast<StringTable*>(m.value)->get(m.control->getName());
            edit->setText(found != nullptr ? found->c_str() : "");
        }
        break;
    case KindListKey:
    case KindListText: {
        KvControlListInterface* list = listOf(m.control);
        if (list == nullptr) {
            break;
        }
        list->removeAll();
        // shownKeys is filled completely before any item is added. The c_str pointers handed to
        // text lists as item data are therefore not moved by vector growth, and they stay valid
        // until the next toControl clears them.
        m.shownKeys.clear();
        if (m.items == nullptr) {
            break;
        }
        m.items->reset();
        while (m.items->hasMoreElements()) {
            m.shownKeys.emplace_back(m.items->currentKey().c_str());
        }
        m.items->reset();
        KvULong select = 0;
        KvULong index = 0;
        bool found = false;
        while (m.items->hasMoreElements()) {
            const KvString& key = m.items->currentKey();
            const char* text = m.items->currentValue().c_str();
            bool same;
            void* data;
            if (m.Kind == KindListKey) {
                // Key lists store the key's number itself as item data. A key that is not a number
                // becomes 0.
                int number = std::atoi(key.c_str());
                data = reinterpret_cast<void*>(static_cast<intptr_t>(number));
                same = number == *static_cast<int*>(m.value);
            } else {
                data = const_cast<char*>(m.shownKeys[index].c_str());
                same = key.equals(*static_cast<KvString*>(m.value));
            }
            list->addItem(text, data);
            if (same && !found) {
                select = index;
                found = true;
            }
            index++;
        }
        // When no key equals the value, index 0 is selected. With duplicates, the first match
        // wins.
        list->selectItem(select);
        break;
    }
    case KindCheckBox:
        if (auto* button = dynamic_cast<KvControlButton*>(m.control)) {
            button->setChecked(*static_cast<bool*>(m.value));
        }
        break;
    default: break;
    }
}

void ControlMapper::toValue(Mapping& m) {
    if (m.control == nullptr || m.value == nullptr) {
        return;
    }
    switch (m.Kind) {
    case KindText: *static_cast<KvString*>(m.value) = textOf(&m); break;
    case KindUnsigned: {
        auto* value = static_cast<KvULong*>(m.value);
        unsigned read = 0;
        *value = std::sscanf(textOf(&m).c_str(), "%u", &read) == 1 ? read : 0;
        break;
    }
    case KindInteger: *static_cast<int*>(m.value) = readInt(textOf(&m).c_str()); break;
    case KindFloat: *static_cast<double*>(m.value) = readFloat(&m, textOf(&m)); break;
    case KindDate: {
        // A text that is no calendar date leaves the date as it was, and the fields after it
        // are still transferred.
        bool changed;
        parseDate(textOf(&m), *static_cast<KvDate*>(m.value), changed);
        break;
    }
    case KindTableEntry:
        static_cast<StringTable*>(m.value)->put(m.control->getName(), textOf(&m).c_str());
        break;
    case KindListKey: {
        KvControlListInterface* list = listOf(m.control);
        if (list != nullptr) {
            *static_cast<int*>(m.value) =
                static_cast<int>(reinterpret_cast<intptr_t>(list->getItemData()));
        }
        break;
    }
    case KindListText: {
        KvControlListInterface* list = listOf(m.control);
        if (list == nullptr) {
            break;
        }
        auto* value = static_cast<KvString*>(m.value);
        // An index of 0xFFFFFFFFu empties the value. Otherwise the item data is the key string
        // held in shownKeys.
        if (list->getItemIdx() == 0xFFFFFFFFu) {
            value->clear();
        } else {
            const char* key = static_cast<const char*>(list->getItemData());
            *value = key != nullptr ? key : "";
        }
        break;
    }
    case KindCheckBox:
        if (auto* button = dynamic_cast<KvControlButton*>(m.control)) {
            *static_cast<bool*>(m.value) = button->isChecked();
        }
        break;
    default: break;
    }
}

bool ControlMapper::isValid(Mapping& m) {
    // Lists and check boxes always pass.
    if (m.Kind == KindListKey || m.Kind == KindListText || m.Kind == KindCheckBox) {
        return true;
    }
    KvString text = textOf(&m);
    if ((m.Kind == KindUnsigned || m.Kind == KindInteger || m.Kind == KindFloat) &&
        hasTrailingJunk(&m, text)) {
        return false;
    }
    bool empty;
    switch (m.Kind) {
    case KindUnsigned:
    // A number that reads as 0 counts as empty. So "0", or "abc", in a required number field fails
    // unless the field is read-only.
    case KindInteger: empty = readInt(text.c_str()) == 0; break;
    case KindFloat: empty = readFloat(&m, text) == 0.0; break;
    default: empty = text.isEmpty(); break;
    }
    // Empty fields skip the pattern and date checks.
    if (empty) {
        return !m.required || m.readOnly;
    }
    if (!m.pattern.isEmpty() && !matches(m.pattern, text)) {
        return false;
    }
    if (m.Kind == KindDate) {
        // A text that matches the pattern is also parsed into a scratch date, so a text that
        // KvDate::parse refuses fails without touching the mapped date.
        KvDate scratch;
        bool changed;
        return parseDate(text, scratch, changed);
    }
    return true;
}

// Repaints only on a change: an invalid edit turns red, and a red edit that is valid again turns
// white. An edit with any other colour is left as it is.
void ControlMapper::mark(Mapping& m, bool valid) {
    auto* edit = dynamic_cast<KvControlEdit*>(m.control);
    if (edit == nullptr || !edit->isTextControl()) {
        return;
    }
    if (!valid) {
        edit->setColor(0, Red);
    } else if (edit->getBackColor() == Red) {
        edit->setColor(0, White);
    } else {
        return;
    }
    kvw::InvalidateRect(edit->getWindowHandle(), nullptr, TRUE);
}

void ControlMapper::updateControl(KvULong id) {
    if (Mapping* m = find(id)) {
        toControl(*m);
    }
}

void ControlMapper::updateControls() {
    mappings.reset();
    while (mappings.hasMoreElements()) {
        toControl(*mappings.currentValue());
    }
}

void ControlMapper::updateValue(KvULong id) {
    if (Mapping* m = find(id)) {
        toValue(*m);
    }
}

void ControlMapper::updateValues() {
    mappings.reset();
    while (mappings.hasMoreElements()) {
        toValue(*mappings.currentValue());
    }
}

// Every mapping is checked and marked even after a failure, so all invalid fields turn red in one
// pass.
bool ControlMapper::validate() {
    bool all = true;
    mappings.reset();
    while (mappings.hasMoreElements()) {
        Mapping& m = *mappings.currentValue();
        bool valid = isValid(m);
        mark(m, valid);
        all = all && valid;
    }
    return all;
}

void ControlMapper::focusFirst() {
    mappings.reset();
    if (mappings.hasMoreElements()) {
        Mapping* first = mappings.currentValue();
        // The iteration is reset again after reading the first entry, so the map is left at its
        // start.
        mappings.reset();
        if (first->control != nullptr) {
            first->control->setFocusWindow(true, false);
        }
    }
}

// Walks the map's iteration order and focuses the first mapping after id that is not read-only.
// When id is the last entry, focus wraps to the first mapping, even a read-only one, and false is
// returned. When only read-only mappings follow, focus stays put and false is returned.
bool ControlMapper::focusNext(KvULong id) {
    if (find(id) == nullptr) {
        return false;
    }
    mappings.reset();
    bool after = false;
    bool last = true;
    Mapping* next = nullptr;
    while (mappings.hasMoreElements()) {
        Mapping* m = mappings.currentValue();
        if (after) {
            last = false;
            if (next == nullptr && !m->readOnly) {
                next = m;
            }
        } else if (mappings.currentKey() == id) {
            after = true;
        }
    }
    if (last) {
        focusFirst();
        return false;
    }
    if (next == nullptr || next->control == nullptr) {
        return false;
    }
    next->control->setFocusWindow(true, false);
    return true;
}
