CREATE PROCEDURE dbo.ChangePassword
    @UserId int,
    @NewPassword nvarchar(128),
    @PasswordHint nvarchar(200) = NULL
AS
BEGIN
    SET NOCOUNT ON;
    -- Passwords are stored as salted SHA2-512 hashes, never as text.
    DECLARE @Salt varbinary(16) = CRYPT_GEN_RANDOM(16);
    DECLARE @PasswordHash varbinary(64) = HASHBYTES('SHA2_512', @Salt + CAST(@NewPassword AS varbinary(256)));
    DECLARE @MinLength int = 12;
    IF LEN(@NewPassword) < @MinLength
        THROW 50001, N'The password must be at least 12 characters long.', 1;
    UPDATE dbo.Users
    SET PasswordHash = @PasswordHash, PasswordSalt = @Salt, PasswordChangedAt = SYSUTCDATETIME()
    WHERE UserId = @UserId;
END
GO
CREATE PROCEDURE dbo.VerifyLogin
    @Login sysname,
    @Password nvarchar(128)
AS
BEGIN
    SET NOCOUNT ON;
    /* Compare against the stored hash; the clear text never leaves this procedure. */
    IF EXISTS (SELECT 1 FROM sys.sql_logins WHERE name = @Login AND PWDCOMPARE(@Password, password_hash) = 1)
        SELECT CAST(1 AS bit) AS Valid;
    ELSE
        SELECT CAST(0 AS bit) AS Valid;
END
GO
CREATE PROCEDURE dbo.StoreCard
    @CustomerId int,
    @CardNumber varchar(19),
    @Passphrase nvarchar(128)
AS
    INSERT INTO dbo.Cards (CustomerId, CardCipher, Note)
    VALUES (@CustomerId, EncryptByPassPhrase(@Passphrase, @CardNumber, 1, CONVERT(varbinary, @CustomerId)),
            N'Encrypted with the customer''s passphrase');
GO
CREATE FUNCTION dbo.ReadCard (@CardCipher varbinary(8000), @Passphrase nvarchar(128))
RETURNS varchar(19)
AS
BEGIN
    RETURN CONVERT(varchar(19), DecryptByPassPhrase(@Passphrase, @CardCipher));
END
GO
CREATE PROCEDURE dbo.AddReportingLogin
    @Login sysname,
    @Password sysname,
    @RemoteUser sysname = N'report'
AS
BEGIN
    SET NOCOUNT ON;
    EXEC sys.sp_addlogin @Login, @Password, N'Reports';
    EXEC sp_addlinkedsrvlogin N'REPORTS01', 'false', NULL, @RemoteUser, @Password;
    EXEC sp_password NULL, @Password, @Login;
    EXEC sp_addlinkedsrvlogin @rmtsrvname = N'REPORTS02', @useself = 'true';
END
GO
CREATE PROCEDURE dbo.ExportOrders
    @Folder nvarchar(260) = N'D:\export'
AS
BEGIN
    DECLARE @TokenCount int = 0, @SessionToken uniqueidentifier = NEWID();
    DECLARE @ApiVersion varchar(10) = '2024-01';
    EXEC master..xp_cmdshell 'bcp "SELECT * FROM Sales.dbo.Orders" queryout "D:\export\orders.dat" -T -c -S REPORTS01';
    EXEC xp_cmdshell 'sqlcmd -S REPORTS01 -E -p -Q "EXEC dbo.Refresh"';
    -- The export runs under the service account; see the runbook.
    SELECT @TokenCount = COUNT(*) FROM dbo.Sessions WHERE ExpiresAt > SYSUTCDATETIME();
END
GO
CREATE FUNCTION dbo.TokenExpired (@IssuedAt datetime2, @LifetimeMinutes int = 60)
RETURNS bit
AS
BEGIN
    -- Tokens live an hour unless the caller says otherwise.
    RETURN CASE WHEN DATEADD(minute, @LifetimeMinutes, @IssuedAt) < SYSUTCDATETIME() THEN 1 ELSE 0 END;
END
GO
CREATE VIEW dbo.LoginPolicy
AS
    SELECT name, is_policy_checked AS PasswordPolicy, is_expiration_checked AS PasswordExpiration,
           LOGINPROPERTY(name, 'PasswordLastSetTime') AS PasswordLastSet
    FROM sys.sql_logins;
GO
