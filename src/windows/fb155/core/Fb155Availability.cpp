/*
 * Builds the command-by-state table and runs one enabling pass over it. statusTable starts every
 * entry at Neither and sets only the pairs where a command is usable; changeSetting takes the
 * model's enable set from modelDisabled, then keeps a button only when some ticked state grants
 * the chosen role.
 */
#include "windows/fb155/core/Fb155Availability.h"

namespace Fb155 {

StatusTable statusTable()
{
    StatusTable t;
    for (auto &row : t)
        row.fill(Neither);
    for (int i : {0, 3, 4})
        for (int j = 0; j <= 3; ++j)
            t[i][j] = Both;
    t[1][0] = t[1][1] = Both;
    for (int i : {5, 6, 11})
        t[i][3] = SlaveOnly;
    for (int i : {7, 8}) {
        t[i][2] = MasterOnly;
        t[i][3] = Both;
    }
    t[9][4] = Both;
    t[10][2] = t[19][2] = MasterOnly;
    t[12][1] = Both;
    for (int i : {13, 14, 15})
        t[i][0] = SlaveOnly;
    for (int i : {16, 17, 18})
        t[i][0] = MasterOnly;
    t[2][0] = Both;
    for (int i = 20; i < kCommandCount; ++i)
        t[i][0] = Both;
    return t;
}

QList<int> modelDisabled(int modelRow)
{
    switch (modelRow) {
    case 3:
        return {5, 6, 11, 24, 31, 34};
    case 4:
        return {5, 6, 7, 8, 9, 11, 15, 23, 24, 31, 32, 33, 34, 35, 38};
    default:
        return {};
    }
}

Enabled changeSetting(const StatusTable &table, int modelRow, int role, const States &checked, const Enabled &current)
{
    Enabled on = current;
    if (modelRow >= 0 && modelRow <= 4) {
        on.fill(true);
        for (int i : modelDisabled(modelRow))
            on[i] = false;
    }
    for (int i = 0; i < kCommandCount; ++i) {
        if (!on[i])
            continue;
        bool master = false, slave = false;
        // The scan over states stops as soon as both roles are granted, because further states
        // cannot change the outcome.
        for (int j = 0; j < kStateCount && !(master && slave); ++j) {
            if (!checked[j])
                continue;
            const qint32 v = table[i][j];
            master = master || v == MasterOnly || v == Both;
            slave = slave || v == SlaveOnly || v == Both;
        }
        // A role other than Master or Slave clears nothing here. Example: command 7 with only
        // state 2 ("1:1") ticked reads MasterOnly, so Master keeps the button and Slave loses it.
        if ((role == Master && !master) || (role == Slave && !slave))
            on[i] = false;
    }
    return on;
}

} // namespace Fb155
