// Our own SVG icons by the numbers the tray and the popup use (129 protecting, 130 stopped,
// 140 learning, 133/134/135/138 the answers, 137 a rule without an icon, 139 a file).
#pragma once

#include <QIcon>

namespace tolvan::popup {

QIcon NumberedIcon(int number);

}  // namespace tolvan::popup
