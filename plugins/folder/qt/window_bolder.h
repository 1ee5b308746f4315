// Caption markers of dialog texts: a label whose text begins with "%B" loses the marker and
// is drawn bold (12 pixels), "%L" bold and larger (14 pixels), "%R" in red. Applied once
// when a dialog is built.
#pragma once

class QWidget;

namespace tolvan::haldor {

void ApplyCaptionMarkers(QWidget* dialog);

}  // namespace tolvan::haldor
