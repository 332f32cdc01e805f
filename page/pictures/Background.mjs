// The stage background, 1400 × 781: a decorative column on the left (its top box frames the title, below
// it a slice scope, a lane meter and a speaker grille) and a framed panel on the right for the groups.
import { Raster, rgb, mix, sdRoundRect, sdCircle, hash2, clamp01 } from './Raster.mjs';

export const BACKGROUND_WIDTH = 1400;
export const BACKGROUND_HEIGHT = 781;

const AMBER = '#c87a3c';
const HOT = '#f0c080';

function base(r) {
  const top = rgb('#0b1e25');
  const bottom = rgb('#061217');
  r.paint(0, 0, r.width, r.height, (x, y) => {
    let c = mix(top, bottom, y / r.height);
    // Grain and faint scanlines: the look of an old phosphor instrument.
    const grain = (hash2(x, y, 7) - 0.5) * 0.018;
    const scan = Math.floor(y) % 3 === 0 ? -0.008 : 0;
    c = c.map((v, i) => (i < 3 ? v + grain + scan : v));
    return [c, 1];
  });
}

function panel(r, left, top, right, bottom, radius, fill, edge) {
  const sdf = (x, y) => sdRoundRect(x, y, left, top, right, bottom, radius);
  r.paint(left - 24, top - 24, right + 24, bottom + 24, (x, y) => {
    const d = sdRoundRect(x, y - 6, left, top, right, bottom, radius);
    return d > -4 && d < 20 ? [rgb('#000000', 0.5), clamp01(1 - d / 20) ** 2] : null;
  });
  r.fillShape(left, top, right, bottom, sdf, (x, y) => {
    const sheen = clamp01(1 - (y - top) / 240) * 0.05;
    return fill.map((v, i) => (i < 3 ? v + sheen : v));
  });
  r.strokeShape(left, top, right, bottom, sdf, 1, edge);
  const inner = (x, y) => sdRoundRect(x, y, left + 5, top + 5, right - 5, bottom - 5, Math.max(1, radius - 4));
  r.strokeShape(left + 5, top + 5, right - 5, bottom - 5, inner, 0.5, rgb('#8fb0b5', 0.12));
}

function screw(r, cx, cy) {
  r.fillShape(
    cx - 8,
    cy - 8,
    cx + 8,
    cy + 8,
    (x, y) => sdCircle(x, y, cx, cy, 7),
    (x, y) => mix(rgb('#4a6e70'), rgb('#0f262d'), clamp01((x - cx + y - cy + 8) / 16)),
  );
  r.strokeShape(cx - 8, cy - 8, cx + 8, cy + 8, (x, y) => sdCircle(x, y, cx, cy, 7), 0.8, rgb('#050f13', 0.9));
  r.fillShape(
    cx - 6,
    cy - 6,
    cx + 6,
    cy + 6,
    (x, y) => {
      const u = (x - cx + (y - cy)) / Math.SQRT2;
      const v = (x - cx - (y - cy)) / Math.SQRT2;
      return Math.max(Math.abs(v) - 1.1, Math.abs(u) - 5);
    },
    rgb('#050f13', 0.85),
  );
}

// A recorded phrase on a dark scope; the last stretch is shown chopped into repeated slices.
function sliceScope(r, left, top, right, bottom) {
  panel(r, left, top, right, bottom, 4, rgb('#04100f'), rgb(AMBER, 0.4));
  const grid = rgb('#7fa3a8', 0.09);
  for (let x = left + 16; x < right; x += 16) r.paint(x, top + 2, x + 1, bottom - 2, () => [grid, 1]);
  for (let y = top + 16; y < bottom; y += 16) r.paint(left + 2, y, right - 2, y + 1, () => [grid, 1]);

  const mid = (top + bottom) / 2;
  const width = right - left - 24;
  const sliceStart = 0.58;
  const sliceWidth = 0.14;
  const wave = (t) => {
    const source = t < sliceStart ? t : sliceStart - sliceWidth + ((t - sliceStart) % sliceWidth);
    const envelope = 0.35 + 0.65 * Math.abs(Math.sin(source * Math.PI * 7.3)) ** 3;
    const tone = Math.sin(source * 310) * 0.6 + Math.sin(source * 97 + 1.3) * 0.4;
    return envelope * tone * (bottom - top) * 0.36;
  };
  // Slice markers behind the trace.
  for (let k = 0; sliceStart + k * sliceWidth < 1; k++) {
    const sx = left + 12 + (sliceStart + k * sliceWidth) * width;
    const band = rgb(AMBER, k % 2 === 0 ? 0.12 : 0.06);
    r.paint(sx, top + 3, Math.min(right - 3, sx + sliceWidth * width), bottom - 3, () => [band, 1]);
    r.paint(sx, top + 3, sx + 2, bottom - 3, () => [rgb(HOT, 0.5), 1]);
  }
  // The trace: one vertical stroke per column between successive samples, glowing.
  for (let x = left + 12; x < right - 12; x++) {
    const t0 = (x - left - 12) / width;
    const t1 = (x + 1 - left - 12) / width;
    const steps = 6;
    let lo = Infinity;
    let hi = -Infinity;
    for (let s = 0; s <= steps; s++) {
      const v = wave(t0 + ((t1 - t0) * s) / steps);
      lo = Math.min(lo, v);
      hi = Math.max(hi, v);
    }
    const repeated = t0 >= sliceStart;
    const colour = rgb(repeated ? HOT : '#d98a45');
    r.paint(x, mid - hi - 3, x + 1, mid - lo + 3, (px, py) => {
      const d = Math.max(mid - hi - py, py - (mid - lo));
      return d < 3 ? [colour, d <= 0 ? 0.95 : (1 - d / 3) * 0.35] : null;
    });
  }
}

// Nine stepped meters, one per repeat lane, in pixel blocks.
function laneMeter(r, left, top, right, bottom) {
  panel(r, left, top, right, bottom, 4, rgb('#061418'), rgb(AMBER, 0.3));
  const columns = 9;
  const gap = 8;
  const colWidth = (right - left - 24 - gap * (columns - 1)) / columns;
  const rows = 12;
  const rowHeight = (bottom - top - 24) / rows;
  const heights = [3, 5, 8, 6, 10, 7, 9, 4, 11];
  for (let c = 0; c < columns; c++) {
    for (let k = 0; k < rows; k++) {
      const x0 = left + 12 + c * (colWidth + gap);
      const y1 = bottom - 12 - k * rowHeight;
      const lit = k < heights[c];
      const colour = lit ? mix(rgb(AMBER), rgb(HOT), k / rows) : rgb('#17333b');
      r.fillShape(
        x0,
        y1 - rowHeight + 3,
        x0 + colWidth,
        y1,
        (x, y) => sdRoundRect(x, y, x0, y1 - rowHeight + 3, x0 + colWidth, y1, 1.5),
        colour,
      );
    }
  }
}

function grille(r, left, top, right, bottom) {
  panel(r, left, top, right, bottom, 6, rgb('#0a1d23'), rgb(AMBER, 0.3));
  const hole = rgb('#020809');
  const lip = rgb('#8fb0b5', 0.16);
  for (let cy = top + 16; cy < bottom - 10; cy += 14) {
    const offset = ((cy - top - 16) / 14) % 2 === 0 ? 0 : 7;
    for (let cx = left + 16 + offset; cx < right - 10; cx += 14) {
      r.fillShape(cx - 5, cy - 5, cx + 5, cy + 5, (x, y) => sdCircle(x, y, cx, cy, 4), hole);
      r.strokeShape(cx - 5, cy - 5, cx + 5, cy + 5, (x, y) => sdCircle(x, y + 0.8, cx, cy, 4.3), 0.5, lip);
    }
  }
}

function columnArt(r) {
  // The column hangs from the top edge; its head box frames the title.
  panel(r, 18, -12, 396, 773, 8, rgb('#0d242c'), rgb(AMBER, 0.35));
  panel(r, 30, 0, 384, 48, 4, rgb('#102c35'), rgb(AMBER, 0.55));
  r.paint(36, 44, 378, 46, () => [rgb(AMBER, 0.6), 1]);
  sliceScope(r, 38, 72, 376, 318);
  laneMeter(r, 38, 338, 376, 520);
  grille(r, 38, 540, 376, 716);
  for (const [x, y] of [
    [32, 736],
    [382, 736],
  ])
    screw(r, x, y);
  // Vent slots at the foot of the column.
  for (let k = 0; k < 8; k++) {
    const x0 = 62 + k * 38;
    r.fillShape(x0, 730, x0 + 26, 742, (x, y) => sdRoundRect(x, y, x0, 730, x0 + 26, 742, 5), rgb('#020809'));
  }
}

function mainPanel(r) {
  panel(r, 412, 40, 1384, 770, 8, rgb('#0c2128'), rgb(AMBER, 0.3));
  for (const [x, y] of [
    [426, 54],
    [1370, 54],
    [426, 756],
    [1370, 756],
  ])
    screw(r, x, y);
  // Rules either side of the maker's name in the footer.
  r.paint(440, 746, 810, 747, () => [rgb(AMBER, 0.45), 1]);
  r.paint(950, 746, 1330, 747, () => [rgb(AMBER, 0.45), 1]);
  // Quiet corner ticks around the group area, like a printed faceplate.
  const tick = rgb(AMBER, 0.5);
  for (const [x, y, dx, dy] of [
    [432, 50, 1, 1],
    [1338, 50, -1, 1],
    [432, 724, 1, -1],
    [1338, 724, -1, -1],
  ]) {
    r.paint(Math.min(x, x + dx * 14), y, Math.max(x, x + dx * 14), y + 1, () => [tick, 1]);
    r.paint(x, Math.min(y, y + dy * 14), x + 1, Math.max(y, y + dy * 14), () => [tick, 1]);
  }
}

export function drawBackground() {
  const r = new Raster(BACKGROUND_WIDTH, BACKGROUND_HEIGHT);
  base(r);
  columnArt(r);
  mainPanel(r);
  const rgba = new Uint8Array(BACKGROUND_WIDTH * BACKGROUND_HEIGHT * 4);
  r.writeRgba(rgba);
  return { width: BACKGROUND_WIDTH, height: BACKGROUND_HEIGHT, rgba };
}
