#include "schema_compare/DeployPlan.h"
#include "schema_compare/DeployObject.h"

#include "core/Exception.h"
#include "core/Text.h"

#include <openssl/evp.h>

#include <QByteArray>

namespace Tarnwick::SchemaCompare {

namespace {

QString CountText(qsizetype count, const char* one, const char* many)
{
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}

} // namespace

QString DeployObject::ToString() const
{
    return Core::RecordText(u"DeployObject").Add(u"Kind", SchemaCompare::ToString(Kind)).Add(u"Name", Name).ToString();
}

QString DeployStep::ToString() const
{
    return Core::RecordText(u"DeployStep")
        .Add(u"Comment", Comment)
        .Add(u"Batches", CountText(Batches.size(), "batch", "batches"))
        .ToString();
}

QString DeployPlan::FingerprintOf(const Core::SharedList<DeployStep>& steps)
{
    QString joined;
    bool first = true;
    for (const DeployStep& step : steps) {
        for (const QString& batch : step.Batches) {
            if (!first)
                joined += QChar(0x0001);
            first = false;
            joined += batch;
        }
    }
    const QByteArray bytes = joined.toUtf8();

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr) != 1 || length < 8)
        throw Core::InvalidOperationException(QStringLiteral("The SHA-256 digest of the deploy plan could not be computed."));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), 8).toHex().toUpper());
}

QString DeployPlan::ToString() const
{
    return Core::RecordText(u"DeployPlan")
        .Add(u"Steps", CountText(Steps.size(), "step", "steps"))
        .Add(u"Warnings", CountText(Warnings.size(), "warning", "warnings"))
        .Add(u"Objects", Objects)
        .Add(u"IsEmpty", IsEmpty())
        .Add(u"Fingerprint", Fingerprint)
        .ToString();
}

} // namespace Tarnwick::SchemaCompare
