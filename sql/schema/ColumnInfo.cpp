#include "sql/schema/ColumnInfo.h"

namespace Tarnwick::Sql::Schema {

QString ColumnEncryption::ToString() const
{
    return Core::RecordText(u"ColumnEncryption")
        .Add(u"KeyName", KeyName)
        .Add(u"Type", Type)
        .Add(u"Algorithm", Algorithm)
        .ToString();
}

QString ColumnInfo::ToString() const
{
    return Core::RecordText(u"ColumnInfo")
        .Add(u"Name", Name)
        .Add(u"Type", Type)
        .Add(u"Nullable", Nullable)
        .Add(u"IsIdentity", IsIdentity)
        .Add(u"IdentitySeed", IdentitySeed)
        .Add(u"IdentityIncrement", IdentityIncrement)
        .Add(u"Computed", Computed)
        .Add(u"IsPersisted", IsPersisted)
        .Add(u"DefaultName", DefaultName)
        .Add(u"Default", Default)
        .Add(u"Collation", Collation)
        .Add(u"IsRowGuid", IsRowGuid)
        .Add(u"IsSparse", IsSparse)
        .Add(u"Description", Detail::ValueText(Description))
        .Add(u"ExtendedProperties", Detail::ListText(ExtendedProperties))
        .Add(u"MaskingFunction", MaskingFunction)
        .Add(u"Encryption", Detail::OptionalRecordText(Encryption))
        .Add(u"BaseType", BaseType)
        .Add(u"GeneratedAlways", GeneratedAlways)
        .Add(u"DefaultDescription", Detail::ValueText(DefaultDescription))
        .Add(u"DefaultProperties", Detail::ListText(DefaultProperties))
        .ToString();
}

} // namespace Tarnwick::Sql::Schema
