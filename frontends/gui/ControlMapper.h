#ifndef FRONTENDS_GUI_CONTROLMAPPER_H
#define FRONTENDS_GUI_CONTROLMAPPER_H

#include <string>
#include <vector>

#include "kvbase/core/KvHashtable.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvControl.h"
#include "kvbase/gui/KvWindowContext.h"
#include "kvbase/system/KvDate.h"

// Binds the items of a dialog to program variables: values into the controls
// (updateControls), controls back into the variables (updateValues), and a check of the form
// (validate) that marks invalid edit fields black on red until they are valid again.
//
// GUI thread; updateControl may come from another thread when the caller serialises it (the
// controls' messages then run on the GUI thread). The mapper owns its mappings and their
// control objects, which only borrow the dialog's items: removing or replacing a mapping
// leaves the item in the dialog. Variables and item tables are the caller's and must outlive
// the mapper's use of them.
class ControlMapper {
public:
    using StringTable = KvHashtable<KvString, KvString, const char*, const char*>;

    enum Kind {
        KindText = 1,
        KindUnsigned = 2,
        KindInteger = 3,
        KindFloat = 4,
        KindDate = 5,
        KindTableEntry = 6,
        KindListKey = 7,
        KindListText = 8,
        KindCheckBox = 9,
    };

    // One dialog item and its variable.
    class Mapping {
    public:
        Mapping(int32_t kind, void* value, KvControl* control);
        Mapping(const Mapping&) = delete;
        Mapping& operator=(const Mapping&) = delete;
        // Deletes the control object; the dialog item stays.
        ~Mapping();

        int32_t Kind;
        void* value;
        KvControl* control;
        StringTable* items;
        KvString pattern;
        KvULong precision;
        bool decimalComma;
        bool required;
        bool readOnly;
        // The keys a list was filled with, for KindListText: the items' data point here.
        std::vector<std::string> shownKeys;
    };

    ControlMapper();
    explicit ControlMapper(KvWindowContext* context);
    ControlMapper(const ControlMapper&) = delete;
    ControlMapper& operator=(const ControlMapper&) = delete;
    ~ControlMapper();

    // Deletes all mappings, then takes the context.
    void setContext(KvWindowContext* context);
    void clear();
    void removeMapping(KvULong id);

    // Each replaces a mapping of the same id and attaches a control to dialog item id; an
    // item that does not exist throws KvControlException "Cannot create GUI control %s" and
    // nothing is stored.
    void mapText(KvULong id, KvString& value);
    void mapUnsigned(KvULong id, KvULong& value);
    void mapInteger(KvULong id, int& value);
    // Two decimals, point.
    void mapFloat(KvULong id, double& value);
    // Day.month.year, required.
    void mapDate(KvULong id, KvDate& value);
    // The entry key of table; the control carries key as its name.
    void mapTableEntry(KvULong id, const char* key, StringTable& table);
    // A combo box when combo, else a list box, filled from items (not owned).
    void mapListKey(KvULong id, int& value, StringTable* items, bool combo);
    void mapListText(KvULong id, KvString& value, StringTable* items, bool combo);
    void mapCheckBox(KvULong id, bool& value);

    // No effect without a mapping of id.
    void setRequired(KvULong id, bool required);
    void setReadOnly(KvULong id, bool readOnly);
    void setPattern(KvULong id, const char* regex);
    void setPrecision(KvULong id, KvULong decimals);
    void setDecimalFormat(KvULong id, bool decimalComma, KvULong decimals);
    void setValidation(KvULong id, const char* regex, bool required, KvULong decimals,
                       bool decimalComma, bool readOnly);

    void updateControl(KvULong id);
    void updateControls();
    void updateValue(KvULong id);
    void updateValues();
    // Checks every mapping without stopping and marks the edit fields; true when all are valid.
    // A number field is invalid with anything but blanks after its number.
    bool validate();
    void focusFirst();
    // Focus to the next mapping after id that is not read-only: true. The last one wraps to
    // the first and answers false; false too without a mapping of id or a next one.
    bool focusNext(KvULong id);

private:
    Mapping* find(KvULong id);
    Mapping* add(KvULong id, int32_t kind, void* value, KvControl* control);
    void toControl(Mapping& m);
    void toValue(Mapping& m);
    bool isValid(Mapping& m);
    void mark(Mapping& m, bool valid);

    KvWindowContext* context;
    KvHashtable<KvULong, Mapping*, KvULong, Mapping*> mappings;
};

#endif
