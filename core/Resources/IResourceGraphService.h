#pragma once

#include "core/Cancellation.h"
#include "core/Json.h"
#include "core/Text.h"

#include <qcoro/qcorotask.h>
#include <vector>

namespace Tarnwick::Core::Resources {

// One Azure Resource Graph query, paged to the end.
class IResourceGraphService {
public:
    virtual ~IResourceGraphService() = default;
    // Every row of the query, in the order of the pages. tenantId none: the account's
    // home tenant.
    virtual QCoro::Task<std::vector<Json>> QueryAsync(QString query, OptionalText tenantId, CancellationToken token) = 0;
};

} // namespace Tarnwick::Core::Resources
