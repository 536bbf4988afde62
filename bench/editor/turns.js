// Prints a benchmark's figures for this tree and, when another tree was measured in turns with
// it, that tree's figures and the ratio beside each.

/** A time in milliseconds as the benchmarks print it. */
export const fmt = (ms) => (ms >= 100 ? ms.toFixed(0) : ms.toFixed(1)) + ' ms';

/**
 * @param {[string, number][]} mine this tree's figures, label and time
 * @param {[string, number][] | null | undefined} theirs the other tree's, in the same order
 * @param {{ width: number, indent?: string }} layout the label column's width
 */
export function printFigures(mine, theirs, { width, indent = '' }) {
  if (theirs) console.log(`${''.padEnd(indent.length + width)}${'this tree'.padStart(10)}${'other'.padStart(10)}${'ratio'.padStart(8)}`);
  mine.forEach(([label, v], k) => {
    const more = theirs ? `${fmt(theirs[k][1]).padStart(10)}${(v / theirs[k][1]).toFixed(2).padStart(8)}` : '';
    console.log(`${indent}${label.padEnd(width)}${fmt(v).padStart(10)}${more}`);
  });
}
