#include "sql/schema/ScriptSupport.h"

namespace Tarnwick::Sql::Schema::Detail {

QString InComment(QString text)
{
    for (QChar& c : text) {
        const char16_t unit = c.unicode();
        if (unit == u'\n' || unit == u'\r' || unit == u'\x85' || unit == u'\u2028' || unit == u'\u2029')
            c = u' ';
    }
    return text;
}

} // namespace Tarnwick::Sql::Schema::Detail
