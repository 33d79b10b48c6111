// Parses PowerShell scripts with tree-sitter's PowerShell grammar and prints each place the
// grammar cannot read; exits 1 when there is one. No PowerShell runs on the build machine: this
// is the check that a script is PowerShell at all, before a Windows PC runs it.
//
//   node tools/powershell_syntax.mjs <directory with node_modules> <script.ps1>...
//
// The directory holds web-tree-sitter and tree-sitter-powershell from npm
// (scripts/test_windows.sh installs them into a cache outside the clone).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const [modules, ...scripts] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(modules), 'node_modules', 'x.js'));
const { Parser, Language } = require('web-tree-sitter');
await Parser.init();
const language = await Language.load(
  require.resolve('tree-sitter-powershell/tree-sitter-powershell.wasm'),
);
const parser = new Parser();
parser.setLanguage(language);

let problems = 0;
for (const script of scripts) {
  let text = readFileSync(script, 'utf8');
  if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
  const lines = text.split('\n');
  const visit = (node) => {
    if (node.isError || node.isMissing) {
      problems++;
      const { row, column } = node.startPosition;
      const what = node.isMissing ? `missing ${node.type}` : 'cannot be read';
      console.log(`${script}:${row + 1}:${column + 1}: ${what}: ${lines[row].trim()}`);
    }
    for (const child of node.children) visit(child);
  };
  visit(parser.parse(text).rootNode);
}
process.exit(problems === 0 ? 0 : 1);
