// The LV2 plug-in in lilv's lv2apply, a host from Debian that knows only audio and control ports: the
// demo loop through a few non-default controls comes out the same, sample for sample and bit for bit, as
// through the plug-in's own processor in mavrisk-render with the same values and the transport stopped.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { TestTree } from '../../../editor/webview/tests/WebViewApp.mjs';

const { MAVRISK_LV2_BUNDLE, MAVRISK_LV2_URI, MAVRISK_RENDER, MAVRISK_DRUMLOOP } = process.env;

// The samples of a 32-bit float WAV file, channels interleaved.
function floatSamples(file) {
  const bytes = readFileSync(file);
  assert.equal(bytes.toString('latin1', 0, 4), 'RIFF');
  let format;
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = bytes.toString('latin1', at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    if (id === 'fmt ') format = { tag: bytes.readUInt16LE(at + 8), bits: bytes.readUInt16LE(at + 22) };
    if (id === 'data') {
      assert.ok(format && format.bits === 32 && (format.tag === 3 || format.tag === 0xfffe), `${file} is float`);
      return new Float32Array(bytes.buffer.slice(bytes.byteOffset + at + 8, bytes.byteOffset + at + 8 + size));
    }
    at += 8 + size + (size % 2);
  }
  throw new Error(`${file} has no data`);
}

describe('the LV2 plug-in in lv2apply', () => {
  let tree;
  let env;
  before(() => {
    tree = new TestTree();
    const lv2 = join(tree.root, 'lv2');
    mkdirSync(lv2);
    symlinkSync(MAVRISK_LV2_BUNDLE, join(lv2, 'Mavrisk.lv2'));
    env = { ...tree.env, LV2_PATH: lv2 };
  });
  after(() => tree.remove());

  it('renders the demo loop bit for bit as the plug-in itself does', () => {
    const loop = join(tree.tmp, 'loop.wav');
    const floatLoop = join(tree.tmp, 'loop-float.wav');
    execFileSync(MAVRISK_DRUMLOOP, [loop]);
    // Float samples in, so that both hosts read the very same values.
    execFileSync('sox', [loop, '-e', 'floating-point', '-b', '32', floatLoop]);
    const controls = [
      ['1-16/Prob', 'lane_1_16_prob', '0.5'],
      ['1-4D/Prob', 'lane_1_4d_prob', '0.25'],
      ['Global/Reverse_Prob', 'global_reverse_prob', '0.3'],
      ['Global/Rearrange_Prob', 'global_rearrange_prob', '0.337'],
      ['Global/Granularity', 'global_granularity', '2'],
      ['Global/Mix', 'global_mix', '0.7'],
      ['Global/BPM', 'global_bpm', '128'],
    ];
    const lv2Out = join(tree.tmp, 'lv2apply.wav');
    execFileSync(
      'lv2apply',
      [
        '-i',
        floatLoop,
        '-o',
        lv2Out,
        ...controls.flatMap(([, symbol, value]) => ['-c', symbol, value]),
        MAVRISK_LV2_URI,
      ],
      { env },
    );
    const ownOut = join(tree.tmp, 'render.wav');
    execFileSync(MAVRISK_RENDER, [
      floatLoop,
      ownOut,
      '--stopped',
      '--float',
      '--bpm',
      '128',
      ...controls.flatMap(([path, , value]) => ['--set', `${path}=${value}`]),
    ]);

    const heard = floatSamples(lv2Out);
    const expected = floatSamples(ownOut);
    assert.equal(heard.length, expected.length);
    assert.ok(heard.length > 48000, 'seconds of audio');
    const dry = floatSamples(floatLoop);
    assert.ok(
      expected.some((v, i) => v !== dry[i]),
      'the controls change the sound',
    );
    const first = heard.findIndex((v, i) => Object.is(v, expected[i]) === false);
    assert.equal(first, -1, `first difference at sample ${first}: ${heard[first]} against ${expected[first]}`);
  });
});
