// The scope (A, B and C on one time base, each in a lane of its own scaled
// to its peak) and the spectrum of C.

const COLOURS = { a: '#1f5fbf', b: '#b8570b', c: '#1d7a3a' };
const classOf = (v) => (Number.isNaN(v) ? 'NaN' : !Number.isFinite(v) ? 'infinite' : v === 0 ? 'zero'
  : Math.abs(v) < 1.1754943508222875e-38 ? 'denormal' : 'normal');

// The window's start: the last rising zero crossing of A that leaves a whole
// window after it, so that a steady signal stands still.
function windowStart(a, length) {
  for (let i = a.length - length; i > a.length - 2 * length && i > 0; --i)
    if (a[i - 1] < 0 && a[i] >= 0) return i;
  return a.length - length;
}

// Draws the last ms of the report; returns a one-line summary of the latest
// samples, for those who do not see the picture.
export function drawScope(canvas, r, ms) {
  const g = canvas.getContext('2d');
  const w = canvas.width, h = canvas.height;
  g.clearRect(0, 0, w, h);
  const length = Math.max(2, Math.min(r.c.length >> 1, Math.round(ms * r.rate / 1000)));
  const start = windowStart(r.a, length);
  const lanes = [['A', r.a, COLOURS.a], ['B', r.b, COLOURS.b], ['C', r.c, COLOURS.c]];
  const laneH = h / 3;
  g.font = '13px system-ui, sans-serif';
  lanes.forEach(([name, data, colour], k) => {
    const top = k * laneH, mid = top + laneH / 2;
    let peak = 0;
    for (let i = start; i < start + length; ++i) if (Number.isFinite(data[i])) peak = Math.max(peak, Math.abs(data[i]));
    const scale = peak > 0 ? (laneH / 2 - 8) / peak : 0;
    g.strokeStyle = '#ddd';
    g.beginPath(); g.moveTo(0, mid); g.lineTo(w, mid); g.stroke();
    if (k > 0) { g.strokeStyle = '#bbb'; g.beginPath(); g.moveTo(0, top); g.lineTo(w, top); g.stroke(); }
    g.strokeStyle = colour;
    g.lineWidth = 1.5;
    g.beginPath();
    let pen = false;
    for (let i = 0; i < length; ++i) {
      const v = data[start + i], x = (i / (length - 1)) * w;
      if (!Number.isFinite(v)) {
        pen = false;
        g.fillStyle = Number.isNaN(v) ? '#c0392b' : '#7d3c98';
        g.fillRect(x - 1, top + 1, 3, 6);
        continue;
      }
      const y = mid - v * scale;
      if (pen) g.lineTo(x, y); else g.moveTo(x, y);
      pen = true;
    }
    g.stroke();
    g.fillStyle = colour;
    g.fillText(`${name}  peak ${peak.toPrecision(4)}`, 6, top + 16);
  });
  const last = (d) => d[d.length - 1];
  return lanes.map(([name, data]) => `${name} ${last(data).toPrecision(6)} (${classOf(last(data))})`).join(', ');
}

function fft(re, im) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; ++i) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) { [re[i], re[j]] = [re[j], re[i]]; [im[i], im[j]] = [im[j], im[i]]; }
  }
  for (let size = 2; size <= n; size <<= 1) {
    const step = (-2 * Math.PI) / size;
    for (let i = 0; i < n; i += size) {
      for (let k = 0; k < size / 2; ++k) {
        const cr = Math.cos(step * k), ci = Math.sin(step * k);
        const a = i + k, b = a + size / 2;
        const tr = re[b] * cr - im[b] * ci, ti = re[b] * ci + im[b] * cr;
        re[b] = re[a] - tr; im[b] = im[a] - ti; re[a] += tr; im[a] += ti;
      }
    }
  }
}

export function drawSpectrum(canvas, c, rate) {
  const n = 2048;
  const re = new Float64Array(n), im = new Float64Array(n);
  const from = c.length - n;
  for (let i = 0; i < n; ++i) {
    const v = c[from + i];
    re[i] = (Number.isFinite(v) ? v : 0) * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (n - 1)));
  }
  fft(re, im);
  const mags = new Float64Array(n / 2);
  let top = 0;
  for (let k = 0; k < n / 2; ++k) { mags[k] = Math.hypot(re[k], im[k]); top = Math.max(top, mags[k]); }
  const g = canvas.getContext('2d');
  const w = canvas.width, h = canvas.height;
  g.clearRect(0, 0, w, h);
  g.strokeStyle = '#ddd';
  g.fillStyle = '#666';
  g.font = '12px system-ui, sans-serif';
  for (let db = 0; db <= 120; db += 30) {
    const y = (db / 120) * (h - 14) + 2;
    g.beginPath(); g.moveTo(0, y); g.lineTo(w, y); g.stroke();
    g.fillText(`-${db} dB`, 4, y + 12);
  }
  g.fillText(`${Math.round(rate / 2)} Hz`, w - 60, h - 2);
  if (top === 0) return;
  g.strokeStyle = COLOURS.c;
  g.beginPath();
  for (let k = 0; k < n / 2; ++k) {
    const db = Math.max(-120, 20 * Math.log10(mags[k] / top || 1e-12));
    const x = (k / (n / 2 - 1)) * w, y = (-db / 120) * (h - 14) + 2;
    if (k === 0) g.moveTo(x, y); else g.lineTo(x, y);
  }
  g.stroke();
}
