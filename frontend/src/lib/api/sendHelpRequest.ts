import { call } from '../bridge';

/** One help request, under the member names the program reads. */
export interface HelpRequestData {
  report_type: string;
  title: string;
  message: string;
  contact_name: string;
  contact_email: string;
  category: string;
  include_logs: boolean;
  include_screenshot: boolean;
}

export const sendHelpRequest = (data: HelpRequestData) => call<void>('SendHelpRequest', data);
