#include "sql/SqlErrors.h"

#include "core/Text.h"
#include "sql/tds/TdsException.h"

#include <typeinfo>

namespace Tarnwick::Sql {

namespace {

bool MentionsCertificate(const QString& message)
{
    return Core::OrdinalIgnoreCase::Key(message).contains(QLatin1String("CERTIFICATE"));
}

} // namespace

SqlServerException::SqlServerException(QString message, QList<SqlError> errors, bool isTimeout,
                                       std::exception_ptr inner)
    : Core::Exception(std::move(message), std::move(inner))
    , errors_(std::move(errors))
    , isTimeout_(isTimeout)
{
}

quint8 SqlServerException::Class() const noexcept
{
    quint8 highest = 0;
    for (const auto& error : errors_)
        highest = std::max(highest, error.Class);
    return highest;
}

bool SqlErrors::IsCertificateProblem(const std::exception_ptr& failure)
{
    std::exception_ptr current = failure;
    while (current) {
        try {
            std::rethrow_exception(current);
        } catch (const Core::Exception& e) {
            if (typeid(e) == typeid(SqlTlsException)
                || MentionsCertificate(e.Message()))
                return true;
            current = e.Inner();
        } catch (const Tds::TdsException& e) {
            if (typeid(e) == typeid(Tds::TlsException)
                || MentionsCertificate(e.Message()))
                return true;
            current = nullptr;
        } catch (const std::exception& e) {
            if (MentionsCertificate(QString::fromUtf8(e.what())))
                return true;
            current = nullptr;
        } catch (...) {
            current = nullptr;
        }
    }
    return false;
}

namespace Detail {

namespace {

QList<SqlError> ToErrors(const QList<Tds::SqlMessage>& messages)
{
    QList<SqlError> errors;
    errors.reserve(messages.size());
    for (const auto& m : messages)
        errors.append(SqlError{m.Number, m.State, m.Class, m.Message, m.Server, m.Procedure, m.LineNumber});
    return errors;
}

} // namespace

void RethrowTranslated()
{
    const std::exception_ptr original = std::current_exception();
    try {
        throw;
    } catch (const Tds::SqlException& e) {
        throw SqlServerException(e.Message(), ToErrors(e.Errors()), e.IsTimeout(), original);
    } catch (const Tds::TdsRolledBackException& e) {
        // The server's own answer, given as a notice rather than an error message.
        throw SqlServerException(e.Message(), {}, false, original);
    } catch (const Tds::TlsException& e) {
        throw SqlTlsException(e.Message(), original);
    } catch (const Tds::TdsCanceled&) {
        throw Core::OperationCanceled();
    } catch (const Tds::SqlNullValueException& e) {
        throw SqlValueException(e.Message(), original);
    } catch (const Tds::TdsInvalidCastException& e) {
        throw SqlValueException(e.Message(), original);
    } catch (const Tds::TdsConnectionException& e) {
        throw SqlConnectionException(e.Message(), original);
    } catch (const Tds::TdsAnswerTooLargeException& e) {
        throw SqlAnswerTooLargeException(e.Message(), original);
    } catch (const Tds::TdsProtocolException& e) {
        throw SqlConnectionException(e.Message(), original);
    } catch (const Tds::TdsArgumentException& e) {
        throw Core::ArgumentException(e.ArgumentName(), e.Message());
    } catch (const Tds::TdsInvalidOperationException& e) {
        throw Core::InvalidOperationException(e.Message(), original);
    } catch (const Tds::TdsException& e) {
        throw Core::Exception(e.Message(), original);
    }
}

} // namespace Detail

} // namespace Tarnwick::Sql
