import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { HelpRequestData } from '../../lib/api';
import { BridgeError } from '../../lib/bridge';
import { NotificationStack } from '../../lib/notify';
import {
  CONTACT_REQUIRED,
  EMPTY_HELP_FORM,
  helpFormError,
  helpRecord,
  NO_SCREENSHOT,
  NOTICE_ID,
  SENDING,
  SENT,
  submitHelp,
  TITLE_MESSAGE_REQUIRED,
  type HelpForm,
} from './form';

const FILLED: HelpForm = {
  ...EMPTY_HELP_FORM,
  title: '  API 서버 구동 실패 ',
  message: '\n 1. 서버 켜기\n2. 오류 \n',
  contactName: ' 김담당 ',
  contactEmail: ' admin@school.kr ',
};

describe('help form checks', () => {
  it.each<[string, Partial<HelpForm>, string | null]>([
    ['a complete form', {}, null],
    ['a blank title', { title: '   ' }, TITLE_MESSAGE_REQUIRED],
    ['a message of blanks only', { message: ' \n\t ' }, TITLE_MESSAGE_REQUIRED],
    ['a blank name', { contactName: ' ' }, CONTACT_REQUIRED],
    ['a blank mail address', { contactEmail: '' }, CONTACT_REQUIRED],
    ['no title and no name: only the first', { title: '', contactName: '' }, TITLE_MESSAGE_REQUIRED],
  ])('%s', (_, patch, expected) => {
    expect(helpFormError({ ...FILLED, ...patch })).toBe(expected);
  });
});

describe('the help record', () => {
  it('trims the texts, keeps inner line breaks and names the category', () => {
    expect(helpRecord(FILLED)).toEqual<HelpRequestData>({
      report_type: 'bug',
      title: 'API 서버 구동 실패',
      message: '1. 서버 켜기\n2. 오류',
      contact_name: '김담당',
      contact_email: 'admin@school.kr',
      category: 'Tollivan',
      include_logs: true,
      include_screenshot: true,
    });
  });

  it('carries the choices as they are', () => {
    const record = helpRecord({ ...FILLED, reportType: 'feedback', includeLogs: false, includeScreenshot: false });
    expect(record).toMatchObject({ report_type: 'feedback', include_logs: false, include_screenshot: false });
  });
});

describe('sending a help request', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: 0 });
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  async function send(form: HelpForm, outcome: 'ok' | Error, capture: 'ok' | Error = 'ok') {
    const stack = new NotificationStack();
    const sent: HelpRequestData[] = [];
    let captures = 0;
    let release!: () => void;
    const answered = new Promise<void>((resolve) => (release = resolve));
    let current = form;
    const sendingSeen: boolean[] = [];
    const done = submitHelp(
      {
        api: {
          captureScreenshot: async () => {
            captures++;
            if (capture instanceof Error) throw capture;
            return 'data:image/png;base64,iVBORw0KGgo=';
          },
          sendHelpRequest: async (data) => {
            sent.push(data);
            await answered;
            if (outcome instanceof Error) throw outcome;
          },
        },
        notify: stack,
      },
      form,
      (patch) => {
        current = { ...current, ...patch };
        if (patch.sending !== undefined) sendingSeen.push(patch.sending);
      },
    );
    // The capture is asked for before the send; let it answer.
    await vi.advanceTimersByTimeAsync(0);
    const whileSending = stack.visible().map((n) => `${n.id} ${n.type} ${n.message}`);
    release();
    await done;
    const after = stack.visible().map((n) => `${n.id} ${n.type} ${n.message}`);
    return { stack, sent, whileSending, after, form: current, sendingSeen, captures };
  }

  it('replaces the loading notice by the success notice and empties only title and message', async () => {
    const { stack, sent, whileSending, after, form, sendingSeen } = await send(FILLED, 'ok');
    expect(whileSending).toEqual([`${NOTICE_ID} loading ${SENDING}`]);
    expect(after).toEqual([`${NOTICE_ID} success ${SENT}`]);
    expect(sent).toHaveLength(1);
    expect(sendingSeen).toEqual([true, false]);
    expect(form).toEqual({ ...FILLED, title: '', message: '' });
    vi.advanceTimersByTime(4_000);
    expect(stack.visible()).toEqual([]);
  });

  it('reports a failure under the same id and keeps the form', async () => {
    const { after, form, sendingSeen } = await send(FILLED, new BridgeError('DB connection error: missing host'));
    expect(after).toEqual([`${NOTICE_ID} error 전송 실패: DB connection error: missing host`]);
    expect(form).toEqual(FILLED);
    expect(sendingSeen).toEqual([true, false]);
  });

  it.each<[string, boolean, 'ok' | Error, number, boolean, string[]]>([
    ['a picture that can be taken goes along', true, 'ok', 1, true, []],
    [
      'no picture when none can be taken, and the page says so',
      true,
      new BridgeError('screen capture error: exit status 1, stderr: cannot open the X display ""'),
      1,
      false,
      [`warning ${NO_SCREENSHOT}`],
    ],
    ['no picture asked for, none tried', false, new BridgeError('never asked'), 0, false, []],
  ])('%s', async (_, includeScreenshot, capture, captures, sentWith, warnings) => {
    const result = await send({ ...FILLED, includeScreenshot }, 'ok', capture);
    expect(result.captures).toBe(captures);
    expect(result.sent.map((data) => data.include_screenshot)).toEqual([sentWith]);
    const notices = result.after.map((line) => line.split(' ').slice(1).join(' '));
    expect(notices).toEqual([...warnings, `success ${SENT}`]);
    expect(result.form.includeScreenshot).toBe(includeScreenshot);
  });

  it('sends nothing when a check fails', async () => {
    const { sent, after, sendingSeen } = await send({ ...FILLED, message: ' ' }, 'ok');
    expect(sent).toEqual([]);
    expect(sendingSeen).toEqual([]);
    expect(after.map((line) => line.split(' ').slice(1).join(' '))).toEqual([`error ${TITLE_MESSAGE_REQUIRED}`]);
  });
});
