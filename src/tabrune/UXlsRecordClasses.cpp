// The one place that fills the record class table: one call per unit that
// owns record classes. Each unit declares its registration function in its
// own header; the order of the calls does not matter.
#include "UXlsRecordLoader.h"

void RegisterRecordClasses(TRecordClassTable& Table) {
  RegisterXlsBaseRecordClasses(Table);
}
