// The editor's page asks for all its modules and its first screen's fonts at once (index.html's
// preload links): each module the page reaches from app.js, statically or not, and nothing else.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { REPO } from './support/browser.js';

const SRC = join(REPO, 'src');
const html = readFileSync(join(SRC, 'index.html'), 'utf8');
const links = (rel) => [...html.matchAll(new RegExp(`<link rel="${rel}" href="([^"]+)"([^>]*)>`, 'g'))];

/** Every module reached from `entry` through `from './x.js'` and `import('./x.js')`. */
function reached(entry) {
  const seen = new Set([entry]);
  for (const name of seen) {
    const code = readFileSync(join(SRC, name), 'utf8').replace(/\/\*[\s\S]*?\*\/|\/\/.*$/gm, '');
    for (const m of code.matchAll(/(?:\bfrom\s*|\bimport\s*\(\s*)'\.\/([\w-]+\.js)'/g)) seen.add(m[1]);
  }
  return seen;
}

test('index.html preloads every module the page reaches, and only those', () => {
  const preloaded = links('modulepreload').map((m) => m[1]);
  assert.equal(new Set(preloaded).size, preloaded.length, 'each once');
  assert.deepEqual(new Set(preloaded), reached('app.js'));
});

test('the fonts it preloads are the style sheet’s own, asked for as fonts', () => {
  const css = readFileSync(join(SRC, 'style.css'), 'utf8');
  const fonts = links('preload');
  assert.ok(fonts.length > 0);
  for (const [, href, rest] of fonts) {
    assert.ok(existsSync(join(SRC, href)), href);
    assert.ok(css.includes(`url(${href})`), `${href} is in style.css`);
    // Fonts are fetched in CORS mode: a preload without it would be fetched twice.
    assert.match(rest, /as="font" type="font\/woff2" crossorigin/, href);
  }
});
