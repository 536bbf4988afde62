// The page's modules import one another in one direction only: no module in src/ reaches, through
// its imports (static or not), a module that reaches it back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { REPO } from './support/browser.js';

/**
 * Each module's imports of modules beside it, comments left out.
 * @param {string} dir
 * @returns {Map<string, string[]>}
 */
function importsIn(dir) {
  const graph = new Map();
  for (const name of readdirSync(dir).filter((f) => f.endsWith('.js')).sort()) {
    const code = readFileSync(join(dir, name), 'utf8').replace(/\/\*[\s\S]*?\*\/|\/\/.*$/gm, '');
    graph.set(name, [...code.matchAll(/(?:\bfrom\s*|\bimport\s*\(\s*)'\.\/([\w-]+\.js)'/g)].map((m) => m[1]));
  }
  return graph;
}

/**
 * The first circle of imports found, as the modules along it (the first again at the end), or none.
 * @param {Map<string, string[]>} graph
 * @returns {string[] | null}
 */
function circleOf(graph) {
  const done = new Set();
  const path = [];
  const onPath = new Set();
  const walk = (name) => {
    if (onPath.has(name)) return [...path.slice(path.indexOf(name)), name];
    if (done.has(name) || !graph.has(name)) return null;
    path.push(name);
    onPath.add(name);
    for (const next of graph.get(name)) {
      const found = walk(next);
      if (found) return found;
    }
    path.pop();
    onPath.delete(name);
    done.add(name);
    return null;
  };
  for (const name of graph.keys()) {
    const found = walk(name);
    if (found) return found;
  }
  return null;
}

test('finding circles: a table of small graphs', () => {
  const cases = [
    [[['a.js', ['b.js']], ['b.js', ['c.js']], ['c.js', []]], null],
    [[['a.js', ['b.js']], ['b.js', ['a.js']]], ['a.js', 'b.js', 'a.js']],
    [[['a.js', ['b.js', 'c.js']], ['b.js', ['c.js']], ['c.js', ['d.js']], ['d.js', ['b.js']]], ['b.js', 'c.js', 'd.js', 'b.js']],
    [[['a.js', ['a.js']]], ['a.js', 'a.js']],
    // Two modules importing a third is no circle.
    [[['a.js', ['c.js']], ['b.js', ['c.js']], ['c.js', []]], null],
  ];
  for (const [edges, want] of cases) assert.deepEqual(circleOf(new Map(edges)), want, JSON.stringify(edges));
});

test('no module in src/ imports one that imports it back', () => {
  const graph = importsIn(join(REPO, 'src'));
  assert.ok(graph.get('app.js').length > 5, 'the imports are read');
  assert.equal(circleOf(graph)?.join(' → ') ?? null, null);
});
