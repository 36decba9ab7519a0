#pragma once

#include "core/SharedList.h"

#include <QString>

namespace Tarnwick::SchemaCompare {

struct SchemaCompareChoice;

// What a comparison (and the deploy planned from it) leaves out, and which objects
// it looks at. Pattern lists compare by identity, as every list in a record does.
struct SchemaCompareOptions {
    bool IgnoreWhiteSpace = true;
    bool IgnoreComments = false;
    bool IgnoreCase = false;
    bool IgnoreBrackets = false;
    bool IgnoreColumnOrder = true;
    bool IgnoreCollations = false;
    bool IgnoreSystemNames = true;
    bool IgnoreIdentitySeed = false;
    bool IgnoreFileGroups = true;
    bool IgnoreExtendedProperties = false;
    bool IgnorePermissions = false;
    bool IgnoreRoleMembers = false;
    bool IgnoreSynonymDatabase = true;
    bool IgnoreMasking = false;
    Core::SharedList<QString> Include;
    Core::SharedList<QString> Exclude;

    // The option table: one row per flag, in declaration order. Everything that
    // lists, stores or restores options goes through it.
    static const Core::SharedList<SchemaCompareChoice>& Choices();

    QString ToString() const;
    friend bool operator==(const SchemaCompareOptions&, const SchemaCompareOptions&) = default;
};

// One row of the option table. Get and Set are plain function pointers so that rows
// compare as values.
struct SchemaCompareChoice {
    QString Name; // the flag's member name
    QString Key; // stored in saved comparisons and project files; stable, lower case
    QString Text; // the label in the options window
    bool Default = false;
    bool (*Get)(const SchemaCompareOptions&) = nullptr;
    SchemaCompareOptions (*Set)(const SchemaCompareOptions&, bool) = nullptr;

    QString ToString() const;
    friend bool operator==(const SchemaCompareChoice&, const SchemaCompareChoice&) = default;
};

} // namespace Tarnwick::SchemaCompare
