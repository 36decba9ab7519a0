// Connects to the scripted TDS server with tedious, runs a list of steps on the one
// connection and prints what happened, one line each:
//   a row:             a JSON array of its values in canonical text form (see canonical)
//   a failed step:     "error: <message>"
//   a cancelled step:  "cancelled"
//   a finished step:   "done <step number>"
//   an output value:   "output <name>=<canonical value>"
//   with "tokens": true in a step, the statement and procedure ends tedious reports:
//                      "DONEINPROC <row count>", "DONEPROC <return status>", "DONE <row count>"
//
// Settings come as JSON in the environment variable TARNWICK_TEDIOUS (so no secret is
// on a command line):
//   { "port": 1433, "caFile": "/path/ca.pem", "database": "db", "packetSize": 4096,
//     "auth": "sql" | "access-token" | "token-credential",
//     "user": "...", "password": "...", "token": "...",
//     "steps": [
//       { "batch": "SELECT ..." },                             plain SQL batch
//       { "batch": "...", "tokens": true },                    the same, with its DONE tokens shown
//       { "batch": "WAITFOR ...", "cancelAfterMs": 200 },      cancelled (ATTENTION) meanwhile
//       { "rpc": "SELECT @p", "parameters": [{ "name": "p", "value": "text" }],
//         "outputs": [{ "name": "n", "type": "Int" }] },        sp_executesql, nvarchar parameters,
//                                                              output parameters of tedious TYPES
//       { "begin": "name" }, { "commit": true }, { "rollback": true }
//     ] }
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
    connectTimeout: settings.connectTimeout || 15000,
    requestTimeout: 15000,
    useUTC: true,
  },
});

function runStep(step, index) {
  return new Promise((resolve) => {
    const finish = (err) => {
      if (err && err.code === 'ECANCEL') console.log('cancelled');
      else if (err) console.log('error: ' + err.message);
      else console.log('done ' + index);
      resolve();
    };
    if (step.begin !== undefined) return connection.beginTransaction(finish, step.begin);
    if (step.commit) return connection.commitTransaction(finish);
    if (step.rollback) return connection.rollbackTransaction(finish);
    const request = new Request(step.batch !== undefined ? step.batch : step.rpc, finish);
    request.on('row', (columns) => console.log(JSON.stringify(columns.map((c) => canonical(c.value)))));
    if (step.tokens) {
      request.on('doneInProc', (rowCount) => console.log('DONEINPROC ' + rowCount));
      request.on('doneProc', (rowCount, more, returnStatus) => console.log('DONEPROC ' + returnStatus));
      request.on('done', (rowCount) => console.log('DONE ' + rowCount));
    }
    if (step.rpc !== undefined) {
      for (const p of step.parameters || []) request.addParameter(p.name, TYPES.NVarChar, p.value);
      for (const o of step.outputs || []) request.addOutputParameter(o.name, TYPES[o.type]);
      request.on('returnValue', (name, value) => console.log('output ' + name + '=' + canonical(value)));
      connection.execSql(request);
    } else {
      connection.execSqlBatch(request);
    }
    if (step.cancelAfterMs !== undefined) setTimeout(() => connection.cancel(), step.cancelAfterMs);
  });
}

connection.on('connect', async (err) => {
  if (err) {
    console.error('error: ' + err.message);
    process.exitCode = 1;
    return;
  }
  const steps = settings.steps || [];
  for (let i = 0; i < steps.length; ++i) await runStep(steps[i], i);
  connection.close();
});
connection.on('error', (err) => {
  console.error('error: ' + err.message);
  process.exitCode = 1;
});
connection.connect();
