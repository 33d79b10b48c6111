import { Headset, LoaderCircle, Paperclip, Send } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { Card } from '../../components/Card';
import { useServices } from '../../lib/frame/context';
import { CheckRow } from '../settings/CheckRow';
import { TextField } from '../settings/TextField';
import { EMPTY_HELP_FORM, submitHelp, type HelpForm, type ReportType } from './form';
import { SelectField } from './SelectField';
import { TextAreaField } from './TextAreaField';

const REPORT_TYPES = [
  { value: 'bug', label: '시스템 오류 및 장애 접수' },
  { value: 'feedback', label: '기타 문의 및 건의사항' },
] as const;

/** Writes a help request to the development team; the form lives only while the page is open. */
export function HelpRequestPage() {
  const services = useServices();
  const [form, setForm] = useState<HelpForm>(EMPTY_HELP_FORM);
  const patch = (change: Partial<HelpForm>) => setForm((current) => ({ ...current, ...change }));

  const submit = (event: FormEvent) => {
    event.preventDefault();
    void submitHelp(services, form, patch);
  };

  return (
    <div className="space-y-6">
      <header>
        <h1 className="flex items-center gap-2 text-2xl font-extrabold text-slate-800 dark:text-white">
          <Headset size={26} className="text-indigo-600 dark:text-indigo-400" />
          시스템 지원 및 오류 신고
        </h1>
        <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">
          서버 대시보드 및 서비스 운영 중 발생한 에러를 개발 팀에 직접 문의하고 도움을 요청합니다.
        </p>
      </header>
      <Card className="max-w-3xl p-6">
        <form data-testid="help-form" onSubmit={submit} className="space-y-5">
          <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
            <SelectField
              label="문의 유형"
              options={REPORT_TYPES}
              value={form.reportType}
              onChange={(e) => patch({ reportType: e.target.value as ReportType })}
            />
            <TextField
              label="지원 요청 제목"
              placeholder="예: API 서버 구동 실패 및 DB 연결 타임아웃 오류"
              value={form.title}
              onChange={(e) => patch({ title: e.target.value })}
            />
          </div>
          <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
            <TextField
              label="담당자 성함"
              placeholder="성함을 입력해주세요"
              autoComplete="name"
              value={form.contactName}
              onChange={(e) => patch({ contactName: e.target.value })}
            />
            <TextField
              label="회신받을 이메일 주소"
              type="email"
              placeholder="admin@school.go.kr"
              autoComplete="email"
              value={form.contactEmail}
              onChange={(e) => patch({ contactEmail: e.target.value })}
            />
          </div>
          <TextAreaField
            label="상세 내용"
            rows={6}
            placeholder="발생한 문제 상황, 재현 단계, 에러 메시지 등을 상세히 작성해주시면 신속한 처리에 도움이 됩니다."
            value={form.message}
            onChange={(e) => patch({ message: e.target.value })}
          />
          <div className="space-y-3 border-t border-slate-200 pt-4 dark:border-slate-800">
            <div className="flex items-center gap-2 text-sm font-semibold text-slate-700 dark:text-slate-300">
              <Paperclip size={16} className="text-slate-400" />
              첨부 정보 (자동 수집)
            </div>
            <CheckRow
              testId="include-logs"
              label="최근 시스템 콘솔 로그 포함 (최대 200줄)"
              checked={form.includeLogs}
              onChange={(includeLogs) => patch({ includeLogs })}
            />
            <CheckRow
              testId="include-screenshot"
              label="대시보드 전체 화면 캡처 포함"
              checked={form.includeScreenshot}
              onChange={(includeScreenshot) => patch({ includeScreenshot })}
            />
          </div>
          <button
            type="submit"
            disabled={form.sending}
            className="inline-flex w-full items-center justify-center gap-2 rounded-xl bg-indigo-600 px-5 py-3 text-sm font-bold text-white shadow-sm hover:bg-indigo-700 focus:ring-2 focus:ring-indigo-600 focus:ring-offset-2 focus:outline-none disabled:cursor-not-allowed disabled:opacity-60 dark:focus:ring-offset-slate-900"
          >
            {form.sending ? <LoaderCircle size={16} className="animate-spin" /> : <Send size={16} />}
            {form.sending ? '전송 중...' : '지원 요청 보내기'}
          </button>
        </form>
      </Card>
    </div>
  );
}
