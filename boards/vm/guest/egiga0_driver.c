// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/*
 * egiga0 on the emulated board: a network device that carries no traffic and
 * serves the board's private requests through the shared driver model, with
 * the same controls as the simulator in debugfs (egiga0/ under debugfs):
 *
 *   state          read: the board's values; write: KEY=VALUE items,
 *                  comma or newline separated, "clock=system" or "reset"
 *   refuse result  write: KIND[:OP]=VALUE items, comma or newline separated,
 *   reply          replacing the rules of that action; read: the rules
 *   stop           "halt" (the default) or "return"
 *   log            one line per request as the driver received it; a write
 *                  empties it
 *   log_dropped    lines that did not fit since the log was last emptied
 *
 * Each open reads one snapshot, taken at its first read; each write is
 * one whole text, at the start of the file, or refused. Writing needs the
 * capability that the same change needs by request: CAP_NET_ADMIN, and
 * CAP_SYS_BOOT for the stop mode.
 *
 * The state, the rules and the stop mode may also be given as the module's
 * parameters of the same names, with the same texts (commas between the
 * items): on the kernel's command line as egiga0_board.state=celsius=50,...
 * they hold from the interface's first request, made by a boot's units.
 *
 * A stop is final: the driver tells the board's power controller, ends its
 * caller and refuses every later request with ENODEV, as a board whose power
 * is going would. Its notice carries what the board holds as the power goes,
 * its state and the log up to and including the stop, as a board's hardware
 * keeps what was set: the controller (board-vm) keeps them and cuts the
 * power, whether or not anything on the board still runs to report; the
 * driver does not end the machine itself. A processor that halts or restarts
 * without a stop is told to the controller too, since nothing comes from it
 * after that.
 */
#include <linux/amba/serial.h>
#include <linux/capability.h>
#include <linux/cred.h>
#include <linux/debugfs.h>
#include <linux/err.h>
#include <linux/etherdevice.h>
#include <linux/io.h>
#include <linux/kernel.h>
#include <linux/mm.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/netdevice.h>
#include <linux/reboot.h>
#include <linux/sched.h>
#include <linux/sched/signal.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/time.h>
#include <linux/timekeeping.h>
#include <linux/uaccess.h>

#include "board_channel_words.h"
#include "board_model.h"
#include "board_port_addresses.h"
#include "board_text.h"

#define EGIGA0_LOG_SIZE BOARD_LOG_MAX
#define EGIGA0_CONTROL_SIZE 4096
/*
 * The board's power controller listens on the third serial port
 * (BOARD_POWER_PORT): the driver tells it that the board stops, whatever the
 * processor does next, as a board's driver tells its power controller.
 * board-vm is that controller, and the notices are fields of its channel
 * (boards/vm/channel/board_channel.h, whose words board_channel_words.h
 * holds), "NAME LENGTH\n" and the value: a stop is the state, the log and the
 * lines dropped, as their controls read, then "stopped"; a processor that
 * halts or restarts is "processor".
 */

struct egiga0_board;
struct egiga0_control;

/* A control's file: its row in the table of controls, and its board. */
struct egiga0_control_file {
	struct egiga0_board *board;
	const struct egiga0_control *control;
};

struct egiga0_board {
	struct net_device *netdev;
	/* the board's state, its rules and the log */
	struct mutex lock;
	struct board_state state;
	struct board_rules rules;
	char *log;
	size_t log_length;
	u32 log_dropped;
	struct dentry *debugfs;
	void __iomem *power_port;
	struct notifier_block reboot;
	/* the board stops: every later request is refused */
	bool stopped;
	/* the state's text for the stop's notice, made without allocating */
	char stop_state[BOARD_STATE_TEXT_MAX];
	/* one for each row of the table of controls */
	struct egiga0_control_file control_files[];
};

/* The board as it starts, from the module's parameters: the controls' texts. */
static char *egiga0_start_state;
module_param_named(state, egiga0_start_state, charp, 0);
MODULE_PARM_DESC(state, "the board's state: KEY=VALUE items, comma separated");
static char *egiga0_start_refuse;
module_param_named(refuse, egiga0_start_refuse, charp, 0);
MODULE_PARM_DESC(refuse, "rules: KIND[:OP]=ERRNO items, comma separated");
static char *egiga0_start_result;
module_param_named(result, egiga0_start_result, charp, 0);
MODULE_PARM_DESC(result, "rules: KIND[:OP]=RESULT items, comma separated");
static char *egiga0_start_reply;
module_param_named(reply, egiga0_start_reply, charp, 0);
MODULE_PARM_DESC(reply, "rules: KIND[:OP]=HEX items, comma separated");
static char *egiga0_start_stop;
module_param_named(stop, egiga0_start_stop, charp, 0);
MODULE_PARM_DESC(stop,
		 "the stop command halts (\"halt\") or returns (\"return\")");

static struct net_device *egiga0_netdev;

/* The model's errno names must be this kernel's own numbers. */
#define BOARD_ERRNO(name, number) \
	[BOARD_E##name] = BUILD_BUG_ON_ZERO((number) != E##name),
static const int egiga0_same_errnos[] __maybe_unused = {
#include "board_errnos.h"
};

#undef BOARD_ERRNO
/* an errno a refusal may carry is one a syscall can return */
static_assert(BOARD_ERRNO_MAX == MAX_ERRNO);
static_assert(BOARD_ERRNO_KERNEL_FIRST == ERESTARTSYS);
static_assert(BOARD_ERRNO_KERNEL_LAST == ENOGRACE);

static void egiga0_log_line(struct egiga0_board *board, const char *line)
{
	size_t length = strlen(line);

	if (board->log_length + length > EGIGA0_LOG_SIZE) {
		board->log_dropped++;
		return;
	}
	memcpy(board->log + board->log_length, line, length);
	board->log_length += length;
}

/* The system clock in record order, in the board's local time. */
static void egiga0_clock_now(u8 clock[BOARD_CLOCK_FIELDS])
{
	struct tm now;
	long year;

	time64_to_tm(ktime_get_real_seconds(), -sys_tz.tz_minuteswest * 60L,
		     &now);
	year = now.tm_year + 1900 - 2000;
	clock[BOARD_CLOCK_SECONDS] = now.tm_sec;
	clock[BOARD_CLOCK_MINUTES] = now.tm_min;
	clock[BOARD_CLOCK_HOURS] = now.tm_hour;
	clock[BOARD_CLOCK_WEEKDAY] = now.tm_wday;
	clock[BOARD_CLOCK_DAY] = now.tm_mday;
	clock[BOARD_CLOCK_MONTH] = now.tm_mon + 1;
	clock[BOARD_CLOCK_RESERVED] = 0;
	clock[BOARD_CLOCK_YEAR] = clamp(year, 0L, 255L);
}

static bool egiga0_allowed(struct net_device *dev, enum board_right right)
{
	switch (right) {
	case BOARD_RIGHT_CHANGE:
		return ns_capable(dev_net(dev)->user_ns, CAP_NET_ADMIN);
	case BOARD_RIGHT_STOP:
		return capable(CAP_SYS_BOOT);
	case BOARD_RIGHT_NONE:
		break;
	}
	return true;
}

/*
 * Writes bytes to the power controller's port, giving the processor up now and
 * then: a stop's notice carries the whole log.
 */
static void egiga0_tell_bytes(struct egiga0_board *board, const char *bytes,
			      size_t length)
{
	size_t i;

	for (i = 0; i < length; i++) {
		if (i && !(i % SZ_4K))
			cond_resched();
		while (readl(board->power_port + UART01x_FR) & UART01x_FR_TXFF)
			cpu_relax();
		writel(bytes[i], board->power_port + UART01x_DR);
	}
}

/* Tells the power controller one field: "NAME LENGTH\n" and the value. */
static void egiga0_tell_field(struct egiga0_board *board, const char *name,
			      const char *value, size_t length)
{
	char head[32];

	egiga0_tell_bytes(board, head,
			  scnprintf(head, sizeof(head), "%s %zu\n", name,
				    length));
	egiga0_tell_bytes(board, value, length);
}

/*
 * The stop's notice, under the board's lock: what the board holds as its
 * power goes, the stop's own line last in the log, then the stop.
 */
static void egiga0_tell_stop(struct egiga0_board *board)
{
	char dropped[16];
	size_t length;

	length = board_state_format(&board->state, board->stop_state,
				    sizeof(board->stop_state));
	egiga0_tell_field(board, CHANNEL_NAME_STATE_AFTER, board->stop_state,
			  length);
	egiga0_tell_field(board, CHANNEL_NAME_LOG, board->log,
			  board->log_length);
	length =
		scnprintf(dropped, sizeof(dropped), "%u\n", board->log_dropped);
	egiga0_tell_field(board, CHANNEL_NAME_LOG_DROPPED, dropped, length);
	egiga0_tell_field(board, CHANNEL_NAME_STOPPED, CHANNEL_YES,
			  strlen(CHANNEL_YES));
}

/*
 * Nothing of the stop's caller runs again: it dies on its way out of the
 * request. The board's init, which the kernel must not lose, does not die: it
 * waits for the power to go, still inside its request, so under the RTNL
 * lock that the kernel holds around a device's private requests (the board's
 * own lock is free by then): no network device changes after a stop.
 */
static void egiga0_end_caller(void)
{
	if (is_global_init(current))
		for (;;)
			schedule_timeout_idle(MAX_SCHEDULE_TIMEOUT);
	force_sig(SIGKILL);
}

static int egiga0_siocdevprivate(struct net_device *dev, struct ifreq *ifr,
				 void __user *data, int cmd)
{
	struct egiga0_board *board = netdev_priv(dev);
	const struct board_kind *kind = board_kind_by_number(cmd);
	struct board_outcome outcome = { 0, 0, false, false };
	struct board_state state;
	bool is_error;
	u8 clock[BOARD_CLOCK_FIELDS];
	u8 received[BOARD_RECORD_MAX];
	u8 record[BOARD_RECORD_MAX];
	char line[BOARD_LOG_LINE_MAX];
	/* No descriptor reaches a driver: the caller is named by its pid. */
	struct board_log_entry entry = {
		.fd = -1,
		.pid = task_tgid_nr(current),
		.uid = from_kuid(&init_user_ns, current_uid()),
		.request = cmd,
		.ifreq = (const u8 *)ifr,
		.ifreq_size = sizeof(*ifr),
		.data = (unsigned long)data,
	};
	int result;

	mutex_lock(&board->lock);
	if (board->stopped) {
		result = -ENODEV;
		goto out;
	}
	if (!kind) {
		result = -EOPNOTSUPP;
		goto out;
	}
	if (copy_from_user(record, data, kind->record_size)) {
		result = -EFAULT;
		goto out;
	}
	memcpy(received, record, kind->record_size);
	entry.in = received;
	entry.out = record;
	entry.record_size = kind->record_size;
	if (!egiga0_allowed(dev, board_right_needed(kind, record))) {
		result = -EPERM;
		goto out;
	}
	/* The board keeps only what its caller was given. */
	state = board->state;
	egiga0_clock_now(clock);
	outcome = board_step(kind, record, &state, &board->rules, clock);
	/* A kernel gives no -1 without an errno: negatives are errors. */
	result = outcome.result == -1 ? -outcome.error : outcome.result;
	if (memcmp(record, received, kind->record_size) &&
	    copy_to_user(data, record, kind->record_size)) {
		result = -EFAULT;
		entry.out = received;
		goto out;
	}
	if (outcome.changed)
		board->state = state;
	if (outcome.halts) {
		/* the log's line says "halt" whatever the result */
		entry.halts = true;
		board->stopped = true;
		netdev_notice(dev, "stop requested by pid %d\n",
			      task_tgid_nr(current));
		result = -EINTR;
	}
out:
	/* the log says what the caller gets: below -MAX_ERRNO no error */
	is_error = result < 0 && result >= -MAX_ERRNO;
	entry.result = is_error ? -1 : result;
	entry.error = is_error ? -result : 0;
	board_log_format(&entry, line, sizeof(line));
	egiga0_log_line(board, line);
	/* the stop's notice carries the log with the stop's own line */
	if (entry.halts)
		egiga0_tell_stop(board);
	mutex_unlock(&board->lock);
	if (entry.halts)
		egiga0_end_caller();
	return result;
}

static netdev_tx_t egiga0_start_xmit(struct sk_buff *skb,
				     struct net_device *dev)
{
	/* the board carries no traffic: every frame is dropped */
	kfree_skb(skb);
	dev->stats.tx_dropped++;
	return NETDEV_TX_OK;
}

static const struct net_device_ops egiga0_ops = {
	.ndo_start_xmit = egiga0_start_xmit,
	.ndo_siocdevprivate = egiga0_siocdevprivate,
};

/*
 * A control in debugfs: its file's name and mode, the right that the same
 * change needs by request, how its text is made and how a written text
 * applies, both under the board's lock, and the module parameter that gives
 * its text at the start. A rule control has the action whose rules it holds.
 */
struct egiga0_control {
	const char *name;
	umode_t mode;
	enum board_right right;
	enum board_rule_action action;
	size_t (*make)(const struct egiga0_board *board,
		       const struct egiga0_control *control, char *text,
		       size_t size);
	int (*apply)(struct egiga0_board *board,
		     const struct egiga0_control *control, char *text);
	char **start;
};

static size_t egiga0_make_state(const struct egiga0_board *board,
				const struct egiga0_control *control,
				char *text, size_t size)
{
	return board_state_format(&board->state, text, size);
}

/*
 * Applies "reset", "clock=system" or KEY=VALUE items, comma or newline
 * separated; "#" starts a comment. All of it or nothing: a bad item leaves
 * the board as it was.
 */
static int egiga0_apply_state(struct egiga0_board *board,
			      const struct egiga0_control *control, char *text)
{
	struct board_state state = board->state;
	char *item;

	while ((item = strsep(&text, ",\n")) != NULL) {
		char *value;

		item = strim(item);
		if (!item[0] || item[0] == '#')
			continue;
		if (!strcmp(item, "reset")) {
			board_state_defaults(&state);
			continue;
		}
		value = strchr(item, '=');
		if (!value)
			return -EINVAL;
		*value++ = '\0';
		if (board_state_assign(&state, item, value) != BOARD_PARSE_OK)
			return -EINVAL;
	}
	board->state = state;
	return 0;
}

static size_t egiga0_make_rules(const struct egiga0_board *board,
				const struct egiga0_control *control,
				char *text, size_t size)
{
	return board_rules_format(&board->rules, control->action, text, size);
}

/* Replaces the rules of the control's action by those in `text`, or by none. */
static int egiga0_apply_rules(struct egiga0_board *board,
			      const struct egiga0_control *control, char *text)
{
	struct board_rules *changed;
	unsigned int kept = 0;
	unsigned int i;
	char *item;
	int error = 0;

	changed = kzalloc(sizeof(*changed), GFP_KERNEL);
	if (!changed)
		return -ENOMEM;
	changed->stop_returns = board->rules.stop_returns;
	for (i = 0; i < board->rules.count; i++)
		if (board->rules.rule[i].action != control->action)
			changed->rule[kept++] = board->rules.rule[i];
	changed->count = kept;
	while ((item = strsep(&text, ",\n")) != NULL) {
		item = strim(item);
		if (!item[0])
			continue;
		if (changed->count == BOARD_MAX_RULES) {
			error = -ENOSPC;
			break;
		}
		if (board_rule_parse(&changed->rule[changed->count],
				     control->action, item) != BOARD_PARSE_OK) {
			error = -EINVAL;
			break;
		}
		changed->count++;
	}
	if (!error)
		board->rules = *changed;
	kfree(changed);
	return error;
}

static size_t egiga0_make_stop(const struct egiga0_board *board,
			       const struct egiga0_control *control, char *text,
			       size_t size)
{
	return scnprintf(text, size, "%s\n",
			 board->rules.stop_returns ? "return" : "halt");
}

/* "halt" or "return". */
static int egiga0_apply_stop(struct egiga0_board *board,
			     const struct egiga0_control *control, char *text)
{
	if (sysfs_streq(text, "halt"))
		board->rules.stop_returns = false;
	else if (sysfs_streq(text, "return"))
		board->rules.stop_returns = true;
	else
		return -EINVAL;
	return 0;
}

static const struct egiga0_control egiga0_controls[] = {
	{
		.name = "state",
		.mode = 0600,
		.right = BOARD_RIGHT_CHANGE,
		.make = egiga0_make_state,
		.apply = egiga0_apply_state,
		.start = &egiga0_start_state,
	},
	{
		.name = "refuse",
		.mode = 0600,
		.right = BOARD_RIGHT_CHANGE,
		.action = BOARD_RULE_REFUSE,
		.make = egiga0_make_rules,
		.apply = egiga0_apply_rules,
		.start = &egiga0_start_refuse,
	},
	{
		.name = "result",
		.mode = 0600,
		.right = BOARD_RIGHT_CHANGE,
		.action = BOARD_RULE_RESULT,
		.make = egiga0_make_rules,
		.apply = egiga0_apply_rules,
		.start = &egiga0_start_result,
	},
	{
		.name = "reply",
		.mode = 0600,
		.right = BOARD_RIGHT_CHANGE,
		.action = BOARD_RULE_REPLY,
		.make = egiga0_make_rules,
		.apply = egiga0_apply_rules,
		.start = &egiga0_start_reply,
	},
	{
		.name = "stop",
		.mode = 0600,
		.right = BOARD_RIGHT_STOP,
		.make = egiga0_make_stop,
		.apply = egiga0_apply_stop,
		.start = &egiga0_start_stop,
	},
};

/* Each open's snapshot, made at its first read. */
static int egiga0_control_show(struct seq_file *seq, void *unused)
{
	const struct egiga0_control_file *file = seq->private;
	const struct egiga0_control *control = file->control;
	struct egiga0_board *board = file->board;
	size_t length;
	char *text;

	text = kmalloc(EGIGA0_CONTROL_SIZE, GFP_KERNEL);
	if (!text)
		return -ENOMEM;
	mutex_lock(&board->lock);
	length = control->make(board, control, text, EGIGA0_CONTROL_SIZE);
	mutex_unlock(&board->lock);
	seq_write(seq, text, length);
	kfree(text);
	return 0;
}

static int egiga0_control_open(struct inode *inode, struct file *file)
{
	return single_open(file, egiga0_control_show, inode->i_private);
}

/*
 * A control's written text, NUL-terminated, or an error pointer: one whole
 * text at the start of the file, with no NUL in it.
 */
static char *egiga0_written(const char __user *buffer, size_t count,
			    loff_t *position)
{
	char *text;

	if (*position != 0)
		return ERR_PTR(-EINVAL);
	if (count >= EGIGA0_CONTROL_SIZE)
		return ERR_PTR(-EFBIG);
	text = memdup_user_nul(buffer, count);
	if (IS_ERR(text))
		return text;
	if (strlen(text) != count) {
		kfree(text);
		return ERR_PTR(-EINVAL);
	}
	*position += count;
	return text;
}

/* The right that the same change needs by request, then one whole text. */
static ssize_t egiga0_control_write(struct file *file,
				    const char __user *buffer, size_t count,
				    loff_t *position)
{
	const struct egiga0_control_file *control_file =
		file_inode(file)->i_private;
	const struct egiga0_control *control = control_file->control;
	struct egiga0_board *board = control_file->board;
	char *text;
	int error;

	if (!egiga0_allowed(board->netdev, control->right))
		return -EPERM;
	text = egiga0_written(buffer, count, position);
	if (IS_ERR(text))
		return PTR_ERR(text);
	mutex_lock(&board->lock);
	error = control->apply(board, control, text);
	mutex_unlock(&board->lock);
	kfree(text);
	return error ? error : count;
}

static const struct file_operations egiga0_control_fops = {
	.owner = THIS_MODULE,
	.open = egiga0_control_open,
	.read = seq_read,
	.write = egiga0_control_write,
	.llseek = seq_lseek,
	.release = single_release,
};

static int egiga0_log_show(struct seq_file *seq, void *unused)
{
	struct egiga0_board *board = seq->private;

	mutex_lock(&board->lock);
	seq_write(seq, board->log, board->log_length);
	mutex_unlock(&board->lock);
	return 0;
}

/* Room for the whole log, so that one snapshot is taken at once. */
static int egiga0_log_open(struct inode *inode, struct file *file)
{
	return single_open_size(file, egiga0_log_show, inode->i_private,
				EGIGA0_LOG_SIZE + 1);
}

/* Any write empties the log. */
static ssize_t egiga0_log_write(struct file *file, const char __user *buffer,
				size_t count, loff_t *position)
{
	struct egiga0_board *board = file_inode(file)->i_private;

	if (!egiga0_allowed(board->netdev, BOARD_RIGHT_CHANGE))
		return -EPERM;
	mutex_lock(&board->lock);
	board->log_length = 0;
	board->log_dropped = 0;
	mutex_unlock(&board->lock);
	return count;
}

static const struct file_operations egiga0_log_fops = {
	.owner = THIS_MODULE,
	.open = egiga0_log_open,
	.read = seq_read,
	.write = egiga0_log_write,
	.llseek = seq_lseek,
	.release = single_release,
};

static void egiga0_debugfs_create(struct egiga0_board *board)
{
	unsigned int i;

	board->debugfs = debugfs_create_dir("egiga0", NULL);
	for (i = 0; i < ARRAY_SIZE(egiga0_controls); i++) {
		struct egiga0_control_file *file = &board->control_files[i];

		file->board = board;
		file->control = &egiga0_controls[i];
		debugfs_create_file(file->control->name, file->control->mode,
				    board->debugfs, file, &egiga0_control_fops);
	}
	debugfs_create_file("log", 0600, board->debugfs, board,
			    &egiga0_log_fops);
	debugfs_create_u32("log_dropped", 0400, board->debugfs,
			   &board->log_dropped);
}

/*
 * Sets the board up from the module's parameters, each applied as its
 * control's written text is; a text that does not read fails the load.
 */
static int egiga0_start(struct egiga0_board *board)
{
	unsigned int i;
	char *text;
	int error;

	for (i = 0; i < ARRAY_SIZE(egiga0_controls); i++) {
		const struct egiga0_control *control = &egiga0_controls[i];

		if (!*control->start)
			continue;
		text = kstrdup(*control->start, GFP_KERNEL);
		if (!text)
			return -ENOMEM;
		mutex_lock(&board->lock);
		error = control->apply(board, control, text);
		mutex_unlock(&board->lock);
		kfree(text);
		if (error) {
			pr_err("egiga0: %s='%s' does not read\n", control->name,
			       *control->start);
			return error;
		}
	}
	return 0;
}

/*
 * A processor that halts, powers off (which is a halt on this machine) or
 * restarts says nothing more: the controller is told, unless a stop has told
 * it already.
 */
static int egiga0_reboot(struct notifier_block *reboot, unsigned long code,
			 void *unused)
{
	struct egiga0_board *board =
		container_of(reboot, struct egiga0_board, reboot);
	const char *processor = code == SYS_RESTART ?
					CHANNEL_PROCESSOR_RESTART :
					CHANNEL_PROCESSOR_HALT;

	mutex_lock(&board->lock);
	if (!board->stopped)
		egiga0_tell_field(board, CHANNEL_NAME_PROCESSOR, processor,
				  strlen(processor));
	mutex_unlock(&board->lock);
	return NOTIFY_DONE;
}

static void egiga0_setup(struct net_device *dev)
{
	ether_setup(dev);
	dev->netdev_ops = &egiga0_ops;
	dev->flags |= IFF_NOARP;
	eth_hw_addr_random(dev);
}

static int __init egiga0_init(void)
{
	struct egiga0_board *board;
	struct net_device *dev;
	int error;

	dev = alloc_netdev(struct_size(board, control_files,
				       ARRAY_SIZE(egiga0_controls)),
			   BOARD_INTERFACE, NET_NAME_PREDICTABLE, egiga0_setup);
	if (!dev)
		return -ENOMEM;
	board = netdev_priv(dev);
	board->netdev = dev;
	mutex_init(&board->lock);
	board_state_defaults(&board->state);
	error = egiga0_start(board);
	if (error)
		goto free_netdev;
	board->log = kvzalloc(EGIGA0_LOG_SIZE, GFP_KERNEL);
	if (!board->log) {
		error = -ENOMEM;
		goto free_netdev;
	}
	board->power_port = ioremap(BOARD_POWER_PORT, BOARD_PORT_SIZE);
	if (!board->power_port) {
		error = -ENOMEM;
		goto free_log;
	}
	error = register_netdev(dev);
	if (error)
		goto unmap_power;
	board->reboot.notifier_call = egiga0_reboot;
	error = register_reboot_notifier(&board->reboot);
	if (error)
		goto unregister;
	egiga0_debugfs_create(board);
	egiga0_netdev = dev;
	return 0;

unregister:
	unregister_netdev(dev);
unmap_power:
	iounmap(board->power_port);
free_log:
	kvfree(board->log);
free_netdev:
	free_netdev(dev);
	return error;
}

static void __exit egiga0_exit(void)
{
	struct egiga0_board *board = netdev_priv(egiga0_netdev);

	debugfs_remove_recursive(board->debugfs);
	unregister_reboot_notifier(&board->reboot);
	unregister_netdev(egiga0_netdev);
	iounmap(board->power_port);
	kvfree(board->log);
	free_netdev(egiga0_netdev);
}

module_init(egiga0_init);
module_exit(egiga0_exit);

MODULE_DESCRIPTION("egiga0 of the emulated board: the board's private requests");
MODULE_AUTHOR("The board-tools authors");
MODULE_LICENSE("GPL");
