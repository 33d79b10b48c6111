// Benchmark: a server writing 2,000 lines a second for ten seconds. The page must stay
// responsive (the progress arrow keeps moving with the 150 ms tick) and hold 1,000
// lines; the frame times during the burst are printed. Run with `npm run bench`.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { canRun, launchBrowser, openPage, QUIET_BOOT, shot, startProgram, type Program } from './harness';

// Added to the copy of the substitute server: a second after start it writes 20 lines
// every 10 ms, 20,000 in all. The lines say "download" so that the last one carries
// the progress arrow, whose movement shows that the tick still runs.
const PACED_FLOOD_GO = `package main

import (
	"fmt"
	"os"
	"time"
)

func init() {
	if os.Getenv("FIXTURE_ROLE") == "child" {
		return
	}
	go func() {
		time.Sleep(time.Second)
		tick := time.NewTicker(10 * time.Millisecond)
		defer tick.Stop()
		n := 0
		for i := 0; i < 1000; i++ {
			<-tick.C
			for j := 0; j < 20; j++ {
				n++
				fmt.Printf("paced download line %d\\n", n)
			}
		}
		fmt.Printf("paced flood done: %d lines\\n", n)
	}()
}
`;

interface Measurements {
  /** [time, time since the previous frame] of every frame. */
  frames: [number, number][];
  arrowChanges: number;
  longTasks: [number, number][];
  floodStart: number;
  floodEnd: number;
}

const percentile = (sorted: number[], p: number) => sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];

describe.runIf(canRun())('log flood', () => {
  let program: Program;
  let browser: Browser;
  beforeAll(async () => {
    process.env.FAKE_PACED = '1';
    program = await startProgram({ backendFiles: { 'cmd/api-server/zz_paced_flood.go': PACED_FLOOD_GO } });
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await program?.stop();
  });

  it('keeps animating and holds 1,000 lines through 2,000 lines a second', async () => {
    const page = await openPage(browser, program, { settings: QUIET_BOOT });
    await page.getByTestId('status-pill').waitFor();
    // Everything is measured in the page, from the first flood line on screen to the last.
    await page.evaluate(() => {
      const m = { frames: [], arrowChanges: 0, longTasks: [], floodStart: 0, floodEnd: 0 } as Measurements;
      (window as unknown as { __bench: Measurements }).__bench = m;
      let last = performance.now();
      const frame = (now: number) => {
        m.frames.push([now, now - last]);
        last = now;
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      let arrow = '';
      setInterval(() => {
        const pane = document.querySelector('[data-testid="console"]');
        const lastLine = pane?.lastElementChild?.textContent ?? '';
        const now = performance.now();
        if (!m.floodStart && lastLine.includes('paced download line')) m.floodStart = now;
        if (!m.floodEnd && lastLine.includes('paced flood done')) m.floodEnd = now;
        const text = pane?.querySelector('[data-testid="progress-arrow"]')?.textContent ?? '';
        if (m.floodStart && !m.floodEnd && text && text !== arrow) m.arrowChanges++;
        arrow = text;
      }, 50);
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) m.longTasks.push([entry.startTime, entry.duration]);
      }).observe({ entryTypes: ['longtask'] });
    });
    await page.getByRole('button', { name: '서버 켜기' }).click();
    await page.waitForFunction(() => (window as unknown as { __bench: Measurements }).__bench.floodEnd > 0, null, {
      timeout: 90_000,
      polling: 250,
    });
    await shot(page, 'status-light-flood');

    const m = await page.evaluate(() => (window as unknown as { __bench: Measurements }).__bench);
    const during = ([at]: [number, number]) => at >= m.floodStart && at <= m.floodEnd;
    const seconds = (m.floodEnd - m.floodStart) / 1000;
    const frames = m.frames.filter(during).map(([, ms]) => ms);
    const sorted = [...frames].sort((a, b) => a - b);
    const longTasks = m.longTasks.filter(during).map(([, ms]) => ms);
    const lines = await page.getByTestId('console-line').count();
    console.log(
      [
        `log flood: ${seconds.toFixed(1)} s from the first flood line to the last, ${frames.length} frames (${(frames.length / seconds).toFixed(1)} per second)`,
        `frame time ms: p50 ${percentile(sorted, 50).toFixed(1)}, p95 ${percentile(sorted, 95).toFixed(1)}, p99 ${percentile(sorted, 99).toFixed(1)}, max ${sorted.at(-1)!.toFixed(1)}`,
        `long tasks: ${longTasks.length}, ${longTasks.reduce((a, b) => a + b, 0).toFixed(0)} ms in all`,
        `progress arrow moved ${m.arrowChanges} times (${(m.arrowChanges / seconds).toFixed(1)} per second; the tick gives 6.7)`,
        `console lines held: ${lines}`,
      ].join('\n'),
    );
    expect(lines).toBe(1000);
    // Half the tick's pace at least, on a machine shared with other work.
    expect(m.arrowChanges / seconds).toBeGreaterThan(3.3);
    await page.getByRole('button', { name: '서버 중지' }).click();
    await page.context().close();
  });
});
