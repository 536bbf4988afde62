// The sheet the desktop program's start is measured with.
import { newQib } from '../../src/qib.js';

/** About 1 MB on disk: paragraphs of made-up words. */
export async function bigSheet() {
  let x = 2463534242;
  const rand = () => {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    return x / 4294967296;
  };
  const word = () => Array.from({ length: 2 + Math.floor(rand() * 8) },
    () => String.fromCharCode(97 + Math.floor(rand() * 26))).join('');
  const blocks = Array.from({ length: 1500 }, () => ({ type: 'para', words: Array.from({ length: 210 }, word).join(' ') }));
  return newQib({ title: 'Big', blocks });
}


/** One line. */
export function smallSheet() {
  return newQib({ title: 'Small', blocks: [{ type: 'para', words: 'One line.' }] });
}
