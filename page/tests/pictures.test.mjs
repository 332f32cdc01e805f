// The page's pictures: what the PNG writer stores decodes to exactly the pixels drawn, whichever
// filtering it keeps, and the staged pictures the page ships hold the pixels the drawing code makes.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { crc32, inflateSync } from 'node:zlib';
import { PAGE_DIR } from './PageHarness.mjs';
import { encodePng } from '../pictures/Png.mjs';
import { drawBackground } from '../pictures/Background.mjs';
import { drawButtonSprite } from '../pictures/ButtonSprite.mjs';
import { drawKnobFilmstrip } from '../pictures/KnobFilmstrip.mjs';

// The decoder's own Paeth predictor: sharing the writer's, a fault in it would cancel out in the round
// trip.
function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A decoder, independent of the writer, for what the writer may produce: 8-bit RGBA,
// no interlace, any of the five row filters; every chunk whole and its CRC right (browsers refuse a
// picture whose critical chunks fail theirs). Returns the filters used beside the pixels.
function decodePng(png) {
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const chunks = [];
  for (let at = 8; at < png.length;) {
    assert.ok(at + 12 <= png.length, 'a chunk header runs past the end');
    const length = png.readUInt32BE(at);
    assert.ok(at + 12 + length <= png.length, 'a chunk runs past the end');
    const typeAndData = png.subarray(at + 4, at + 8 + length);
    assert.equal(png.readUInt32BE(at + 8 + length), crc32(typeAndData), 'chunk CRC');
    chunks.push({ type: typeAndData.toString('latin1', 0, 4), data: typeAndData.subarray(4) });
    at += 12 + length;
  }
  assert.equal(chunks[0].type, 'IHDR');
  assert.equal(chunks[0].data.length, 13);
  assert.deepEqual(chunks.at(-1), { type: 'IEND', data: Buffer.alloc(0) });
  const header = chunks[0].data;
  const width = header.readUInt32BE(0);
  const height = header.readUInt32BE(4);
  assert.deepEqual([...header.subarray(8)], [8, 6, 0, 0, 0], 'bit depth, colour type, methods, interlace');
  const idat = chunks.filter((c) => c.type === 'IDAT').map((c) => c.data);
  const rows = inflateSync(Buffer.concat(idat));
  const stride = width * 4;
  assert.equal(rows.length, (stride + 1) * height);
  const rgba = new Uint8Array(stride * height);
  const filters = new Set();
  for (let y = 0; y < height; y++) {
    const filter = rows[y * (stride + 1)];
    filters.add(filter);
    for (let x = 0; x < stride; x++) {
      const a = x >= 4 ? rgba[y * stride + x - 4] : 0;
      const b = y > 0 ? rgba[(y - 1) * stride + x] : 0;
      const c = x >= 4 && y > 0 ? rgba[(y - 1) * stride + x - 4] : 0;
      const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
      assert.ok(predictor !== undefined, `row ${y} has filter ${filter}`);
      rgba[y * stride + x] = (rows[y * (stride + 1) + 1 + x] + predictor) & 0xff;
    }
  }
  return { width, height, rgba, filters };
}

function raster(width, height, pixel) {
  const rgba = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) rgba.set(pixel(x, y), (y * width + x) * 4);
  }
  return { width, height, rgba };
}

// A fixed sequence, so a failure repeats.
function noise(seed) {
  let state = seed;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state >>> 24;
  };
}

// Each byte the average of its left and upper neighbours, give or take one: the rows the Average
// filter suits, which no smooth ramp makes the writer choose.
function averagesOfLeftAndAbove(width, height) {
  const next = noise(11);
  const stride = width * 4;
  const rgba = new Uint8Array(stride * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < stride; x++) {
      const at = y * stride + x;
      rgba[at] = y === 0 || x < 4 ? next() : ((rgba[at - 4] + rgba[at - stride]) >> 1) + (next() & 1);
    }
  }
  return { width, height, rgba };
}

describe('PNG writer', () => {
  const next = noise(7);
  const cases = [
    // Smooth ramps and shading: the predictors win.
    ['diagonal ramps', raster(40, 30, (x, y) => [x * 6, y * 8, (x + y) * 3, 255 - x])],
    ['curved shading', raster(37, 23, (x, y) => [(x * x + y * y) & 0xff, (x * y) & 0xff, 128, 200])],
    ['averages of left and above', averagesOfLeftAndAbove(24, 16)],
    // Flat bands and repeated runs: rows kept unfiltered win.
    ['flat bands', raster(64, 48, (x, y) => (((x >> 3) + (y >> 4)) & 1 ? [10, 26, 32, 255] : [200, 122, 60, 140]))],
    ['noise', raster(17, 9, () => [next(), next(), next(), next()])],
    ['one pixel', raster(1, 1, () => [1, 2, 3, 4])],
    ['one row', raster(9, 1, (x) => [x, 255 - x, x * 20, 255])],
    ['one column', raster(1, 9, (x, y) => [y * 20, 3, 255 - y, 128])],
  ];
  const filtersUsed = new Set();
  for (const [name, picture] of cases) {
    it(`gives back the pixels of ${name}`, () => {
      const decoded = decodePng(encodePng(picture.width, picture.height, picture.rgba));
      assert.equal(decoded.width, picture.width);
      assert.equal(decoded.height, picture.height);
      assert.ok(Buffer.from(decoded.rgba).equals(Buffer.from(picture.rgba)));
      for (const filter of decoded.filters) filtersUsed.add(filter);
    });
  }

  it('has gone through all five row filters in the pictures above', () => {
    assert.deepEqual([...filtersUsed].sort(), [0, 1, 2, 3, 4]);
  });

  it('keeps whichever filtering deflates smaller', () => {
    const ramps = decodePng(encodePng(cases[0][1].width, cases[0][1].height, cases[0][1].rgba));
    assert.ok(
      [...ramps.filters].some((f) => f !== 0),
      'ramps are stored with predictors',
    );
    const bands = decodePng(encodePng(cases[3][1].width, cases[3][1].height, cases[3][1].rgba));
    assert.deepEqual([...bands.filters], [0], 'flat bands are stored as they are');
  });
});

describe("The page's pictures", () => {
  for (const [file, draw] of [
    ['background.png', drawBackground],
    ['button.png', drawButtonSprite],
    ['knob.png', drawKnobFilmstrip],
  ]) {
    it(`${file} holds the pixels drawn for it`, () => {
      const drawn = draw();
      const decoded = decodePng(readFileSync(join(PAGE_DIR, 'pictures', file)));
      assert.equal(decoded.width, drawn.width);
      assert.equal(decoded.height, drawn.height);
      assert.ok(Buffer.from(decoded.rgba).equals(Buffer.from(drawn.rgba)));
    });
  }
});
