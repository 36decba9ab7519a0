#pragma once

#include <QString>

// A deploy script of the given number of lines, in the shape the deploy writer gives:
// header comments, batches split by GO, tables with typed columns and constraints,
// procedures with string literals and block comments, CRLF line ends.
inline QString SampleDeployScript(int lines)
{
    static const char16_t* const pattern[] = {
        u"-- Step %1: change [dbo].[Customer_%1]",
        u"SET ANSI_NULLS ON;",
        u"GO",
        u"CREATE TABLE [dbo].[Customer_%1] (",
        u"    [Id] INT IDENTITY (1, 1) NOT NULL,",
        u"    [Name] NVARCHAR (200) COLLATE Latin1_General_CI_AS NULL,",
        u"    [Balance] DECIMAL (18, 2) CONSTRAINT [DF_Customer_%1_Balance] DEFAULT ((0.00)) NOT NULL,",
        u"    CONSTRAINT [PK_Customer_%1] PRIMARY KEY CLUSTERED ([Id] ASC)",
        u");",
        u"GO",
        u"/* Reads the customer's orders; kept for the",
        u"   reporting jobs. */",
        u"CREATE PROCEDURE [dbo].[GetOrders_%1] @CustomerId INT, @Since DATETIME2 = NULL",
        u"AS",
        u"BEGIN",
        u"    SET NOCOUNT ON;",
        u"    SELECT o.[Id], o.[Total], N'order ''%1''' AS [Note] FROM [dbo].[Orders] AS o",
        u"    WHERE o.[CustomerId] = @CustomerId AND (@Since IS NULL OR o.[Placed] >= @Since);",
        u"END",
        u"GO",
    };
    constexpr int count = int(std::size(pattern));
    QString script;
    script.reserve(qsizetype(lines) * 48);
    for (int i = 0; i < lines; ++i)
        script += QString::fromUtf16(pattern[i % count]).replace(QStringLiteral("%1"), QString::number(i / count))
            + QStringLiteral("\r\n");
    return script;
}
