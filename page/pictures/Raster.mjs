// A small anti-aliased rasteriser for the page's artwork. Pixels are premultiplied floats; shapes are
// signed distance functions whose coverage is their distance to the pixel centre, clamped to 0 … 1.

export function rgb(hex, alpha = 1) {
  const n = parseInt(hex.slice(1), 16);
  return [((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255, alpha];
}

export function mix(a, b, t) {
  return a.map((v, i) => v + (b[i] - v) * t);
}

export const clamp01 = (v) => (v < 0 ? 0 : v > 1 ? 1 : v);

// Coverage of a pixel by a shape whose signed distance at the pixel centre is d (negative inside).
export const coverage = (d) => clamp01(0.5 - d);

export function sdRoundRect(x, y, left, top, right, bottom, radius) {
  const cx = (left + right) / 2;
  const cy = (top + bottom) / 2;
  const qx = Math.abs(x - cx) - ((right - left) / 2 - radius);
  const qy = Math.abs(y - cy) - ((bottom - top) / 2 - radius);
  const outside = Math.hypot(Math.max(qx, 0), Math.max(qy, 0));
  return outside + Math.min(Math.max(qx, qy), 0) - radius;
}

export function sdCircle(x, y, cx, cy, r) {
  return Math.hypot(x - cx, y - cy) - r;
}

export function sdSegment(x, y, ax, ay, bx, by, halfWidth) {
  const px = x - ax;
  const py = y - ay;
  const dx = bx - ax;
  const dy = by - ay;
  const t = clamp01((px * dx + py * dy) / (dx * dx + dy * dy));
  return Math.hypot(px - dx * t, py - dy * t) - halfWidth;
}

// Deterministic value noise in 0 … 1 for integer lattice points.
export function hash2(x, y, seed = 0) {
  let h = (Math.imul(x | 0, 374761393) + Math.imul(y | 0, 668265263) + Math.imul(seed | 0, 2147483647)) | 0;
  h = Math.imul(h ^ (h >>> 13), 1274126177);
  h ^= h >>> 16;
  return (h >>> 0) / 4294967296;
}

export class Raster {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.data = new Float32Array(width * height * 4);
  }

  // Composites colour [r, g, b, a] over the pixel with the given coverage.
  blend(x, y, colour, cover = 1) {
    const a = colour[3] * cover;
    if (a <= 0) return;
    const i = (y * this.width + x) * 4;
    const keep = 1 - a;
    const d = this.data;
    d[i] = colour[0] * a + d[i] * keep;
    d[i + 1] = colour[1] * a + d[i + 1] * keep;
    d[i + 2] = colour[2] * a + d[i + 2] * keep;
    d[i + 3] = a + d[i + 3] * keep;
  }

  // Calls shader(x, y) for every pixel centre in the box; it returns [colour, coverage] or null.
  paint(left, top, right, bottom, shader) {
    const x0 = Math.max(0, Math.floor(left));
    const y0 = Math.max(0, Math.floor(top));
    const x1 = Math.min(this.width, Math.ceil(right));
    const y1 = Math.min(this.height, Math.ceil(bottom));
    for (let y = y0; y < y1; y++) {
      for (let x = x0; x < x1; x++) {
        const result = shader(x + 0.5, y + 0.5);
        if (result) this.blend(x, y, result[0], result[1]);
      }
    }
  }

  fillShape(left, top, right, bottom, sdf, colourAt) {
    this.paint(left - 1, top - 1, right + 1, bottom + 1, (x, y) => {
      const c = coverage(sdf(x, y));
      return c > 0 ? [typeof colourAt === 'function' ? colourAt(x, y) : colourAt, c] : null;
    });
  }

  strokeShape(left, top, right, bottom, sdf, halfWidth, colour) {
    this.paint(left - halfWidth - 1, top - halfWidth - 1, right + halfWidth + 1, bottom + halfWidth + 1, (x, y) => {
      const c = coverage(Math.abs(sdf(x, y)) - halfWidth);
      return c > 0 ? [colour, c] : null;
    });
  }

  copyFrom(source) {
    this.data.set(source.data);
  }

  // Straight 8-bit RGBA, rows top to bottom, written at the given row of `out`.
  writeRgba(out, rowOffset = 0) {
    const d = this.data;
    const base = rowOffset * this.width * 4;
    for (let i = 0; i < d.length; i += 4) {
      const a = d[i + 3];
      const o = base + i;
      if (a <= 0) {
        out[o] = out[o + 1] = out[o + 2] = out[o + 3] = 0;
        continue;
      }
      out[o] = Math.round(clamp01(d[i] / a) * 255);
      out[o + 1] = Math.round(clamp01(d[i + 1] / a) * 255);
      out[o + 2] = Math.round(clamp01(d[i + 2] / a) * 255);
      out[o + 3] = Math.round(clamp01(a) * 255);
    }
  }
}
