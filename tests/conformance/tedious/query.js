// Connects to the scripted TDS server with tedious, runs one SQL batch and prints every
// row as one JSON array per line, each value in a canonical text form (see Canonical).
//
// Settings come as JSON in the environment variable TARNWICK_TEDIOUS (so no secret is
// on a command line):
//   { "port": 1433, "caFile": "/path/ca.pem", "database": "db", "sql": "SELECT ...",
//     "auth": "sql" | "access-token" | "token-credential",
//     "user": "...", "password": "...", "token": "...", "packetSize": 4096,
//     "parameters": [{ "name": "p", "value": "text" }] }
// Without "parameters" the SQL goes as a plain batch; with them (even an empty list) as
// an sp_executesql call with nvarchar parameters.
// For "token-credential" the credential hands out "token" and prints the scopes it
// was asked for as a line "scopes: [...]".
'use strict';

const fs = require('fs');
const { Connection, Request, TYPES } = require('tedious');

const settings = JSON.parse(process.env.TARNWICK_TEDIOUS || '{}');

function authentication() {
  switch (settings.auth) {
    case 'sql':
      return { type: 'default', options: { userName: settings.user, password: settings.password } };
    case 'access-token':
      return { type: 'azure-active-directory-access-token', options: { token: settings.token } };
    case 'token-credential':
      return {
        type: 'token-credential',
        options: {
          credential: {
            getToken: async (scopes) => {
              console.log('scopes: ' + JSON.stringify(scopes));
              return { token: settings.token, expiresOnTimestamp: Date.now() + 3600 * 1000 };
            },
          },
        },
      };
    default:
      throw new Error('unknown auth ' + settings.auth);
  }
}

// One text per value, the same whatever type tedious chose for it.
function canonical(value) {
  if (value === null || value === undefined) return null;
  if (Buffer.isBuffer(value)) return '0x' + value.toString('hex');
  if (value instanceof Date) return value.toISOString();
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

const connection = new Connection({
  server: 'localhost',
  authentication: authentication(),
  options: {
    port: settings.port,
    database: settings.database,
    encrypt: true,
    trustServerCertificate: false,
    cryptoCredentialsDetails: { ca: fs.readFileSync(settings.caFile) },
    packetSize: settings.packetSize || 4096,
    connectTimeout: 15000,
    requestTimeout: 15000,
    useUTC: true,
  },
});

function fail(err) {
  console.error('error: ' + (err && err.message ? err.message : err));
  process.exitCode = 1;
  connection.close();
}

connection.on('connect', (err) => {
  if (err) return fail(err);
  const request = new Request(settings.sql, (requestErr) => {
    if (requestErr) return fail(requestErr);
    connection.close();
  });
  request.on('row', (columns) => {
    console.log(JSON.stringify(columns.map((c) => canonical(c.value))));
  });
  if (Array.isArray(settings.parameters)) {
    for (const p of settings.parameters) request.addParameter(p.name, TYPES.NVarChar, p.value);
    connection.execSql(request);
  } else {
    connection.execSqlBatch(request);
  }
});
connection.on('error', fail);
connection.connect();
