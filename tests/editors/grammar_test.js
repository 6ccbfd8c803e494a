// The TextMate grammar's side of the editor tests: tokenizes every example
// and tricky.act with editors/vscode's grammar (vscode-textmate over
// vscode-oniguruma, as VS Code does), and checks that no token of them is
// marked invalid, that the grammar's state is back at the top at the end of
// every file, and that the places of highlights.tsv have their innermost
// scopes. Run by grammar_test.sh: node grammar_test.js ROOT
'use strict';
const fs = require('fs');
const path = require('path');
const textmate = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

const root = process.argv[2];
const grammarPath = path.join(root, 'editors/vscode/syntaxes/qorn.tmLanguage.json');

async function loadGrammar() {
  const wasm = fs.readFileSync(path.join(path.dirname(require.resolve('vscode-oniguruma')), 'onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const registry = new textmate.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (text) => new oniguruma.OnigString(text),
    }),
    loadGrammar: async (scopeName) =>
      scopeName === 'source.qorn' ? textmate.parseRawGrammar(fs.readFileSync(grammarPath, 'utf8'), grammarPath) : null,
  });
  return registry.loadGrammar('source.qorn');
}

// Each line of the file with its tokens, and the state after the last line.
function tokenize(grammar, file) {
  const lines = fs.readFileSync(file, 'latin1').split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  let state = textmate.INITIAL;
  const tokenized = lines.map((text) => {
    const result = grammar.tokenizeLine(text, state);
    state = result.ruleStack;
    return { text, tokens: result.tokens };
  });
  return { lines: tokenized, state };
}

function scopesAt(line, column) {
  const token = line.tokens.find((t) => t.startIndex <= column && column < t.endIndex);
  return token ? token.scopes : [];
}

async function main() {
  const grammar = await loadGrammar();
  const failures = [];
  const examples = fs.readdirSync(path.join(root, 'examples')).filter((f) => f.endsWith('.act')).sort();
  const files = examples.map((f) => 'examples/' + f).concat(['tests/editors/tricky.act']);
  const tokenized = new Map();
  for (const file of files) {
    const t = tokenize(grammar, path.join(root, file));
    tokenized.set(file, t);
    t.lines.forEach((line, i) => {
      for (const token of line.tokens) {
        const bad = token.scopes.find((s) => s.startsWith('invalid'));
        if (bad) failures.push(`${file}:${i + 1}:${token.startIndex + 1}: ${bad}`);
      }
    });
    const after = grammar.tokenizeLine('after_the_end', t.state).tokens[0].scopes;
    if (after.length !== 2 || after[1] !== 'variable.other.qorn') {
      failures.push(`${file}: still open at the end: ${after.join(' ')}`);
    }
  }
  let checked = 0;
  const table = fs.readFileSync(path.join(root, 'tests/editors/highlights.tsv'), 'utf8').split('\n');
  for (const row of table) {
    if (row === '' || row.startsWith('#')) continue;
    const [file, context, , want] = row.split('\t');
    const offset = Math.max(context.indexOf('\u00bb'), 0);
    const text = context.replace('\u00bb', '');
    const t = tokenized.get(file) || tokenize(grammar, path.join(root, file));
    const index = t.lines.findIndex((line) => line.text.includes(text));
    if (index < 0) {
      failures.push(`${file}: "${text}" not found`);
      continue;
    }
    const line = t.lines[index];
    const scopes = scopesAt(line, line.text.indexOf(text) + offset);
    const got = scopes[scopes.length - 1];
    if (got !== want) {
      failures.push(`${file}:${index + 1} at "${context}": scope "${got}", want "${want}" (${scopes.join(' ')})`);
    }
    ++checked;
  }
  for (const f of failures) console.log(f);
  console.log(`textmate: ${files.length} files, ${checked} places checked, ${failures.length} failures`);
  process.exit(failures.length ? 1 : 0);
}

main().catch((e) => {
  console.log(`textmate: ${e.stack || e}`);
  process.exit(1);
});
