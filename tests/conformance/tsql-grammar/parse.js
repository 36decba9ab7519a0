// Reads a JSON array of {"name", "text"} from standard input and parses each text with
// the T-SQL grammar of antlr4ts-sql. Prints "ok <name>" or "error <name>: <line:column message>"
// per text; exits 1 when any text does not parse.
'use strict';
const { CharStreams } = require('antlr4ts/CharStreams');
const { CommonTokenStream } = require('antlr4ts/CommonTokenStream');
const { TSqlLexer } = require('antlr4ts-sql/dist/src/grammar-output/tsql/TSqlLexer');
const { TSqlParser } = require('antlr4ts-sql/dist/src/grammar-output/tsql/TSqlParser');

function parse(text) {
  // This grammar's keywords are upper case; upper-casing changes no structure.
  const lexer = new TSqlLexer(CharStreams.fromString(text.toUpperCase()));
  const errors = [];
  const listener = { syntaxError: (_r, _s, line, column, message) => errors.push(`${line}:${column} ${message}`) };
  lexer.removeErrorListeners();
  lexer.addErrorListener(listener);
  const parser = new TSqlParser(new CommonTokenStream(lexer));
  parser.removeErrorListeners();
  parser.addErrorListener(listener);
  parser.tsql_file();
  return errors;
}

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => {
  let failed = false;
  for (const { name, text } of JSON.parse(input)) {
    const errors = parse(text);
    if (errors.length === 0) {
      console.log(`ok ${name}`);
    } else {
      failed = true;
      console.log(`error ${name}: ${errors.join('; ')}`);
    }
  }
  process.exit(failed ? 1 : 0);
});
