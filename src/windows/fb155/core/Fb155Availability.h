#pragma once
// Which of the FB155BC panel's 39 command buttons are enabled, from the
// module model, the role and the module states the user has ticked.
//
// The status table has one row per command and one column per module state
// (0 "STANDBY", 1 "PANDING", 2 "1:1", 3 "1:N", 4 "BYPASS"). An entry says
// which role may use the command in that state: 0 Master only, 1 Slave only,
// 2 both, -1 neither.
//
// A pass (changeSetting):
//  1. the model row sets every button anew: rows 0 to 2 enable all, rows 3
//     and 4 disable their own set and enable the rest; with no row (-1, or
//     any other value) the buttons keep the states they have;
//  2. each button still enabled stays so only when a checked state's entry
//     is 2 or the role (0 Master, 1 Slave); with no state checked every
//     button ends disabled.

#include "windows/fb155/core/Fb155Commands.h"

#include <QList>
#include <array>

namespace Fb155 {

constexpr int kStateCount = 5;
enum Role : int { Master = 0, Slave = 1 };
enum Entry : qint32 { MasterOnly = 0, SlaveOnly = 1, Both = 2, Neither = -1 };

using StatusTable = std::array<std::array<qint32, kStateCount>, kCommandCount>;
using Enabled = std::array<bool, kCommandCount>;
using States = std::array<bool, kStateCount>;

// The filled status table.
StatusTable statusTable();

// The buttons model row `modelRow` disables before the role and states are
// looked at (empty for rows 0 to 2 and for no row).
QList<int> modelDisabled(int modelRow);

// One availability pass: the enabled state of every button after it.
// `current` is the state before (kept where no model row is selected).
Enabled changeSetting(const StatusTable &table, int modelRow, int role, const States &checked, const Enabled &current);

} // namespace Fb155
