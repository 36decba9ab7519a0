// The signals of every ObservableList live here, so the meta-object is built once.
#include "desktop/ViewModels/ObservableList.h"
