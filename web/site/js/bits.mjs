// A 32-bit word as a grid of its bits, most significant first: for floats the
// sign, exponent and fraction fields coloured apart.

export function floatClassOf(word) {
  const exponent = (word >>> 23) & 0xff, fraction = word & 0x7fffff;
  if (exponent === 0) return fraction === 0 ? 'zero' : 'denormal';
  if (exponent === 0xff) return fraction === 0 ? 'infinite' : 'NaN';
  return 'normal';
}

export function fillGrid(grid, word, type, name) {
  const cells = [];
  for (let bit = 31; bit >= 0; --bit) {
    const span = document.createElement('span');
    const one = (word >>> bit) & 1;
    const field = type === 'Float' ? (bit === 31 ? 'sign' : bit >= 23 ? 'exp' : 'frac') : 'int';
    span.className = `${field}${one ? ' one' : ''}${bit % 8 === 7 && bit !== 31 ? ' byte0' : ''}`;
    span.textContent = String(one);
    cells.push(span);
  }
  grid.replaceChildren(...cells);
  const hex = `0x${(word >>> 0).toString(16).toUpperCase().padStart(8, '0')}`;
  const fields = type === 'Float'
    ? `, sign ${word >>> 31}, exponent ${(word >>> 23) & 0xff}, fraction 0x${(word & 0x7fffff).toString(16).toUpperCase()}, ${floatClassOf(word)}`
    : '';
  grid.setAttribute('aria-label', `${name}: bits ${hex}${fields}`);
  grid.dataset.word = hex;
}
