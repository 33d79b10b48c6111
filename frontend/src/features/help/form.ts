// The help request form: its checks, the record it sends and what a send leaves behind.
import type { Api, HelpRequestData } from '../../lib/api';
import { errorText } from '../../lib/bridge';
import type { Notifier } from '../../lib/notify';

export type ReportType = 'bug' | 'feedback';

export interface HelpForm {
  reportType: ReportType;
  title: string;
  contactName: string;
  contactEmail: string;
  message: string;
  includeLogs: boolean;
  includeScreenshot: boolean;
  sending: boolean;
}

export const EMPTY_HELP_FORM: HelpForm = {
  reportType: 'bug',
  title: '',
  contactName: '',
  contactEmail: '',
  message: '',
  includeLogs: true,
  includeScreenshot: true,
  sending: false,
};

export const CATEGORY = 'Tollivan';
export const NOTICE_ID = 'help-submit';
export const TITLE_MESSAGE_REQUIRED = '제목과 상세 내용은 필수 항목입니다.';
export const CONTACT_REQUIRED = '담당자 성함과 이메일은 필수 항목입니다.';
export const SENDING = '지원 요청을 전송하고 있습니다...';
export const SENT = '지원 요청이 성공적으로 전송되었습니다!';
export const SEND_FAILED = '전송 실패: ';
export const NO_SCREENSHOT = '화면 캡처를 할 수 없어 스크린샷 없이 전송합니다.';

/** The first thing missing, in the order the user reads the checks; null when complete. */
export function helpFormError(form: HelpForm): string | null {
  if (form.title.trim() === '' || form.message.trim() === '') return TITLE_MESSAGE_REQUIRED;
  if (form.contactName.trim() === '' || form.contactEmail.trim() === '') return CONTACT_REQUIRED;
  return null;
}

export function helpRecord(form: HelpForm): HelpRequestData {
  return {
    report_type: form.reportType,
    title: form.title.trim(),
    message: form.message.trim(),
    contact_name: form.contactName.trim(),
    contact_email: form.contactEmail.trim(),
    category: CATEGORY,
    include_logs: form.includeLogs,
    include_screenshot: form.includeScreenshot,
  };
}

export interface HelpContext {
  api: Pick<Api, 'captureScreenshot' | 'sendHelpRequest'>;
  notify: Pick<Notifier, 'error' | 'loading' | 'success' | 'warning'>;
}

/**
 * Whether a picture of the screen can go along. The program takes the picture it sends
 * itself; asking for one first finds out whether it can, so that a machine without a
 * screen to capture says so and sends the request without one.
 */
async function screenshotPossible(api: HelpContext['api']): Promise<boolean> {
  try {
    await api.captureScreenshot();
    return true;
  } catch (err) {
    console.error('CaptureScreenshot failed:', err);
    return false;
  }
}

/**
 * Sends the form. `update` patches the form as the send goes on; the result notice
 * still shows when the page was left meanwhile.
 */
export async function submitHelp(
  { api, notify }: HelpContext,
  form: HelpForm,
  update: (patch: Partial<HelpForm>) => void,
): Promise<void> {
  const missing = helpFormError(form);
  if (missing) {
    notify.error(missing);
    return;
  }
  update({ sending: true });
  let includeScreenshot = form.includeScreenshot;
  if (includeScreenshot && !(await screenshotPossible(api))) {
    notify.warning(NO_SCREENSHOT);
    includeScreenshot = false;
  }
  notify.loading(SENDING, { id: NOTICE_ID });
  try {
    await api.sendHelpRequest(helpRecord({ ...form, includeScreenshot }));
    notify.success(SENT, { id: NOTICE_ID });
    // Whoever wrote this one will likely write the next: keep who they are and what they attach.
    update({ title: '', message: '' });
  } catch (err) {
    console.error('SendHelpRequest failed:', err);
    notify.error(SEND_FAILED + errorText(err), { id: NOTICE_ID });
  } finally {
    update({ sending: false });
  }
}
